/*
 * Checks, repairs and writes UTF-8. `utf8_sequence_length` alone judges multi-byte sequences:
 * `is_valid_utf8` and `utf8_lossy` step through their input with it, the first stopping at an
 * ill-formed sequence, the second replacing it and going on. `append_utf8` works the other way,
 * from code point to bytes.
 */
#include "utf8.h"

#include <cstdint>
#include <cstring>

namespace tovali {

// Returns the length of the sequence at `i`, or 0 with `bad` set to the bytes to skip. `bad` is
// then at least 1, so a caller that skips them always advances. `i` must be below `s.size()`, as
// the lead byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;

    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const bool in_range = i + k < s.size() && byte(i + k) >= (k == 1 ? low : 0x80) &&
                              byte(i + k) <= (k == 1 ? high : 0xBF);
        if (!in_range) {
            // For E2 82 41 the check fails at k = 2: two bytes are skipped and 41 is read afresh
            // as "A". A sequence cut short by the end of the text fails likewise.
            bad = k;
            return 0;
        }
    }
    return length;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0, bad = 0;
    while (i < s.size()) {
        // Eight ASCII bytes at a time: texts are mostly ASCII runs (all of a base64 text).
        if (i + 8 <= s.size()) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            // A byte is ASCII when its top bit is clear; the mask tests all eight at once, in
            // either byte order.
            if ((word & 0x8080808080808080) == 0) {
                i += 8;
                continue;
            }
        }
        std::size_t n = utf8_sequence_length(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t length = utf8_sequence_length(bytes, i, bad);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            // U+FFFD, once for each skipped run.
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

// The branches go by size alone, so `cp` must already be a valid scalar value. U+20AC takes the
// third and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tovali
