// Copies of a picture for the symbol search to try again on: smaller, rescaled, negated.
#pragma once

#include <cstdint>

#include "modules/qr_share/gray_image.h"

namespace tovali::modules::qr_share {

// `image` made smaller by a whole factor, each pixel the mean of its block, so that neither
// side exceeds `max_side`; unchanged when it already fits.
GrayImage shrunk_to_fit(const GrayImage& image, std::uint32_t max_side);

// `image` resized by `factor` (at least one pixel a side), by bilinear interpolation.
GrayImage rescaled(const GrayImage& image, double factor);

// `image` with light and dark swapped.
GrayImage negated(const GrayImage& image);

}  // namespace tovali::modules::qr_share
