// PNG files of 8-bit grayscale pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modules/qr_share/gray_image.h"

namespace tovali::modules::qr_share {

// The most pixels a PNG may have to be read: beyond it a small crafted file could make the
// reader allocate gigabytes.
inline constexpr std::uint64_t kMaxPngPixels = std::uint64_t{64} * 1024 * 1024;

// The PNG of `image`: colour type grayscale, bit depth 8, not interlaced, no other chunks
// than the picture's own, fast compression with adaptive filtering per row. Equal pictures
// give equal bytes. On failure nullopt, and `error` gets the encoder's reason.
std::optional<std::string> encode_png(const GrayImage& image, std::string* error);

// The picture of a PNG of any colour type and bit depth, converted to 8-bit gray (a
// transparent background shows as white). Refuses a picture of more than `kMaxPngPixels`
// before allocating it. On failure nullopt, and `error` gets the reader's reason.
std::optional<GrayImage> decode_png(std::string_view bytes, std::string* error);

}  // namespace tovali::modules::qr_share
