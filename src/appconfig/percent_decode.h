// Decoding of request paths: percent escapes, then UTF-8 with bad bytes replaced.
#pragma once

#include <string>
#include <string_view>

namespace tovali::appconfig {

// Decodes "%XX" escapes (a "%" without two hex digits stays as it is), then applies
// `utf8_lossy` to the result.
std::string percent_decode_lossy(std::string_view text);

}  // namespace tovali::appconfig
