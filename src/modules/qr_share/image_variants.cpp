/*
 * Derives new grayscale pictures from an existing one by block averaging, bilinear sampling or
 * inversion. The functions share no state and leave their input untouched, so their results can be
 * chained in any order. They index pixels as y * width + x, which requires `pixels` to hold
 * exactly width * height bytes.
 */
#include "modules/qr_share/image_variants.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovali::modules::qr_share {

GrayImage shrunk_to_fit(const GrayImage& image, std::uint32_t max_side) {
    const std::uint32_t longest = std::max(image.width, image.height);
    if (longest <= max_side) return image;
    // Rounds the division up so that the longest side fits: 2500 with a limit of 1000 gives 3,
    // hence 833 pixels, where a factor of 2 would leave 1250. `max_side` is the divisor and must
    // not be 0 for a picture that has pixels.
    const std::uint32_t factor = (longest + max_side - 1) / max_side;
    GrayImage out;
    out.width = std::max<std::uint32_t>(1, image.width / factor);
    out.height = std::max<std::uint32_t>(1, image.height / factor);
    out.pixels.resize(std::size_t{out.width} * out.height);
    // Sums of one output row's blocks, filled row by row of the input so that the picture
    // is read in order.
    std::vector<std::uint32_t> sums(out.width);
    // Pixels beyond the last whole block are left out: 833 blocks of 3 cover 2499 of 2500 rows.
    const std::uint32_t rows = std::min(image.height, out.height * factor);
    const std::uint32_t columns = std::min(image.width, out.width * factor);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* line = image.pixels.data() + std::size_t{y} * image.width;
        for (std::uint32_t x = 0; x < columns; ++x) sums[x / factor] += line[x];
        // An output row is written only once its block's last input row is summed; with a factor
        // of 3 that is after rows 2, 5, 8 and so on.
        if ((y + 1) % factor != 0) continue;
        const std::uint32_t block = factor * factor;
        std::uint8_t* target = out.pixels.data() + std::size_t{y / factor} * out.width;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // Adding half a block rounds to the nearest value: a sum of 1004 over 9 pixels gives
            // 1008 / 9 = 112, where plain division gives 111.
            target[x] = static_cast<std::uint8_t>((sums[x] + block / 2) / block);
            sums[x] = 0;
        }
    }
    return out;
}

GrayImage rescaled(const GrayImage& image, double factor) {
    GrayImage out;
    out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.width * factor));
    out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.height * factor));
    out.pixels.resize(std::size_t{out.width} * out.height);
    // Without source pixels the clamps below would have an upper bound of -1, so the zero-filled
    // (black) result is returned as it is.
    if (image.pixels.empty()) return out;
    // Taken from the truncated output size, not from `factor`, so the samples span the full
    // source: 101 pixels at 0.5 become 50, with a step of 2.02.
    const double step_x = static_cast<double>(image.width) / out.width;
    const double step_y = static_cast<double>(image.height) / out.height;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        // The source position of this pixel's centre, between the centres of its neighbours.
        const double sy = std::clamp((y + 0.5) * step_y - 0.5, 0.0, image.height - 1.0);
        const auto y0 = static_cast<std::uint32_t>(sy);
        const std::uint32_t y1 = std::min(y0 + 1, image.height - 1);
        const double fy = sy - y0;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // Going from 4 to 8 pixels the step is 0.5: x = 0 gives -0.25, clamped to 0, and x = 1
            // gives 0.25, which mixes three quarters of pixel 0 with one quarter of pixel 1.
            const double sx = std::clamp((x + 0.5) * step_x - 0.5, 0.0, image.width - 1.0);
            const auto x0 = static_cast<std::uint32_t>(sx);
            // At the right edge both neighbours are the same pixel, so the blend stays inside the
            // row.
            const std::uint32_t x1 = std::min(x0 + 1, image.width - 1);
            const double fx = sx - x0;
            auto at = [&](std::uint32_t px, std::uint32_t py) {
                return static_cast<double>(image.pixels[std::size_t{py} * image.width + px]);
            };
            const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
            const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
            out.pixels[std::size_t{y} * out.width + x] =
                static_cast<std::uint8_t>(std::lround(top + (bottom - top) * fy));
        }
    }
    return out;
}

GrayImage negated(const GrayImage& image) {
    GrayImage out = image;
    for (std::uint8_t& pixel : out.pixels) pixel = static_cast<std::uint8_t>(255 - pixel);
    return out;
}

}  // namespace tovali::modules::qr_share
