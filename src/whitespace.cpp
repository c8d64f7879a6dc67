#include "whitespace.h"

namespace tovali {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t white_space_length(std::string_view s) {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c0 = b(0);
    if (c0 < 0x80) return is_white_space(c0) ? 1 : 0;
    // Only these lead bytes begin a White_Space character (U+0085 and U+00A0; U+1680;
    // U+2000 to U+205F; U+3000): most bytes of a text are answered here.
    if (c0 != 0xC2 && c0 != 0xE1 && c0 != 0xE2 && c0 != 0xE3) return 0;
    // Only two- and three-byte sequences hold White_Space characters; invalid UTF-8 is
    // never whitespace, so a stray byte stays inside its word.
    if (c0 >= 0xC2 && c0 <= 0xDF && s.size() >= 2 && (b(1) & 0xC0) == 0x80) {
        char32_t cp = ((c0 & 0x1F) << 6) | (b(1) & 0x3F);
        return is_white_space(cp) ? 2 : 0;
    }
    if (c0 >= 0xE0 && c0 <= 0xEF && s.size() >= 3 && (b(1) & 0xC0) == 0x80 &&
        (b(2) & 0xC0) == 0x80) {
        char32_t cp = ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return is_white_space(cp) ? 3 : 0;
    }
    return 0;
}

// Length of the White_Space character that ends `s`, or 0.
static std::size_t trailing_white_space_length(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        std::string_view tail = s.substr(s.size() - n);
        if (white_space_length(tail) == n) return n;
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    while (std::size_t n = white_space_length(s)) s.remove_prefix(n);
    while (std::size_t n = trailing_white_space_length(s)) s.remove_suffix(n);
    return s;
}

std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        std::size_t n = white_space_length(s.substr(i));
        if (n == 0) {
            ++i;
            continue;
        }
        if (i > start) words.push_back(s.substr(start, i - start));
        i += n;
        start = i;
    }
    if (s.size() > start) words.push_back(s.substr(start));
    return words;
}

}  // namespace tovali
