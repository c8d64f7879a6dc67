// UTF-8 checks shared by the JSON reader, file reading, request paths and the machine name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovali {

// Length of the well-formed UTF-8 sequence that starts at `i` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0. When 0, `bad` is the length of the maximal
// invalid subpart there (at least 1), the unit a decoder replaces with one U+FFFD.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t& bad);

bool is_valid_utf8(std::string_view s);

// Replaces every maximal invalid subpart with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace tovali
