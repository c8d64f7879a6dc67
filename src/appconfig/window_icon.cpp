#include "appconfig/window_icon.h"

#include <algorithm>
#include <cstdint>

namespace tovali::appconfig {

namespace {

// A rounded rectangle in unit coordinates (0..1 across the icon), filled with a vertical
// gradient from `top` to `bottom` (0xRRGGBB). Shapes are opaque and painted in order.
struct Shape {
    double x0, y0, x1, y1;
    double radius;
    std::uint32_t top, bottom;
};

// An indigo tile carrying a chain of three light blocks joined by connector tabs, the way
// the block editor snaps blocks together.
const Shape kArt[] = {
    {0.03, 0.03, 0.97, 0.97, 0.22, 0x7C6CF2, 0x4338CA},  // tile
    {0.20, 0.20, 0.68, 0.37, 0.05, 0xFFFFFF, 0xF1F1FF},  // first block
    {0.38, 0.36, 0.50, 0.44, 0.02, 0xF1F1FF, 0xF1F1FF},  // its tab into the second
    {0.32, 0.43, 0.80, 0.60, 0.05, 0xE0E7FF, 0xC7D2FE},  // second block, indented
    {0.41, 0.59, 0.53, 0.67, 0.02, 0xC7D2FE, 0xC7D2FE},  // its tab into the third
    {0.20, 0.66, 0.62, 0.83, 0.05, 0xFFFFFF, 0xF1F1FF},  // third block
};

constexpr int kSamples = 4;  // per axis and pixel, for smooth edges

bool inside(const Shape& s, double x, double y) {
    if (x < s.x0 || x > s.x1 || y < s.y0 || y > s.y1) return false;
    const double cx = std::clamp(x, s.x0 + s.radius, s.x1 - s.radius);
    const double cy = std::clamp(y, s.y0 + s.radius, s.y1 - s.radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= s.radius * s.radius;
}

double channel(std::uint32_t rgb, int shift) {
    return (rgb >> shift) & 0xFF;
}

}  // namespace

WindowIcon draw_app_icon(int size) {
    WindowIcon icon;
    icon.width = size;
    icon.height = size;
    icon.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);

    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double sum[3] = {0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples) / size;
                    const double y = (py + (sy + 0.5) / kSamples) / size;
                    const Shape* top_shape = nullptr;
                    for (const Shape& shape : kArt) {
                        if (inside(shape, x, y)) top_shape = &shape;
                    }
                    if (top_shape == nullptr) continue;
                    const double t = (y - top_shape->y0) / (top_shape->y1 - top_shape->y0);
                    for (int c = 0; c < 3; ++c) {
                        const int shift = 16 - 8 * c;
                        sum[c] += channel(top_shape->top, shift) * (1 - t) +
                                  channel(top_shape->bottom, shift) * t;
                    }
                    ++covered;
                }
            }
            if (covered == 0) continue;
            std::uint8_t* pixel = &icon.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            for (int c = 0; c < 3; ++c) {
                pixel[c] = static_cast<std::uint8_t>(sum[c] / covered + 0.5);
            }
            pixel[3] = static_cast<std::uint8_t>(255.0 * covered / (kSamples * kSamples) + 0.5);
        }
    }
    return icon;
}

}  // namespace tovali::appconfig
