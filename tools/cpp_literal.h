// Writing text as a C++ string literal, for the build-time generators.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// `text` as a quoted literal; every byte outside printable ASCII, and the quote and
// backslash, as a three-digit octal escape (which can never swallow a following digit).
inline std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out.push_back(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}
