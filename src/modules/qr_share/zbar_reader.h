// The second decoder (zbar): slower than the first, but its detector finds turned and
// keystoned symbols that the first one's misses. Its own file: its C++ headers clash with
// the first decoder's.
#pragma once

#include <optional>
#include <string>

#include "modules/qr_share/gray_image.h"

namespace tovali::modules::qr_share {

// The content of the first QR symbol read in `image`, as raw bytes, trying the negated
// picture too; nullopt when none is read. Its time is not bounded: run it where it can be
// stopped, as the full search is.
std::optional<std::string> read_with_zbar(const GrayImage& image);

}  // namespace tovali::modules::qr_share
