// Unicode White_Space handling shared by the Zerv parser, validation and patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovali {

// True for the code points of the Unicode White_Space property: U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t code_point);

// Length in bytes of the White_Space character at the start of `text`, or 0 if there is none.
std::size_t white_space_length(std::string_view text);

// Removes White_Space characters at both ends, nothing else.
std::string_view trim(std::string_view text);

// Cuts `text` into its words at runs of White_Space; no empty words.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace tovali
