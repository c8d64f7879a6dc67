// An 8-bit grayscale picture: one byte per pixel, rows top to bottom, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace tovali::modules::qr_share {

struct GrayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height bytes; 0 black, 255 white
};

}  // namespace tovali::modules::qr_share
