// Decoding of request paths: percent escapes, then UTF-8 with bad bytes replaced.
#pragma once

#include <string>
#include <string_view>

namespace tovali::appconfig {

// Replaces every maximal invalid UTF-8 subsequence of `bytes` with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Decodes "%XX" escapes (a "%" without two hex digits stays as it is), then applies
// `utf8_lossy` to the result.
std::string percent_decode_lossy(std::string_view text);

}  // namespace tovali::appconfig
