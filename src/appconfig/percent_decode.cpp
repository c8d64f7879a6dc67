/*
 * Turns a percent-encoded request path into valid UTF-8 text.
 */
#include "appconfig/percent_decode.h"

#include "utf8.h"

namespace tovali::appconfig {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so a % among the last two characters is copied as
        // it stands.
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const int high = escape ? hex_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
        if (low >= 0) {
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    // Repaired only once all bytes are joined, because one character may span several escapes:
    // %C3%A9 is a single letter.
    return utf8_lossy(bytes);
}

}  // namespace tovali::appconfig
