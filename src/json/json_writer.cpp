/*
 * Writes `Json` trees as text and holds the string scan that the reader shares. `write_value`
 * recurses through a tree and appends to a single output string, leaving strings to
 * `append_json_string` and floats to `format_json_float`; the compact and pretty forms differ only
 * in the indent passed in. Members are written in stored order, so `sort_keys` has to run
 * beforehand where key order matters.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace tovali {

namespace {

// The escape of byte `c`, or null when it is written as it is.
const char* escape_of(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

// True when one of the eight bytes in `word` is a quote, a backslash or below 0x20 (each
// test finds whether any byte matches, never a false one).
bool has_special(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    const auto has_zero = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // Subtracting 0x20 sets the high bit of a smaller byte: 0x0A becomes 0xEA, while `A` (0x41)
    // becomes 0x21. `~word` drops bytes that had the high bit already, so UTF-8 sequences do not
    // match. A borrow into the next byte can mark it wrongly, but only when a real match lies
    // below it, so the yes or no stays right.
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    return (below_space | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) != 0;
}

}  // namespace

// Eight bytes at a time: strings are mostly long plain runs.
std::size_t find_json_special(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        // Copying avoids an unaligned read, and byte order does not matter because the test only
        // tells whether some byte matches.
        std::memcpy(&word, text.data() + i, sizeof word);
        if (has_special(word)) break;
    }
    // Finds the exact byte inside the word that stopped the loop above, and also covers the last
    // bytes when fewer than eight remain.
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c < 0x20) return i;
    }
    return i;
}

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    for (;;) {
        const std::size_t special = find_json_special(s, i);
        // The plain run goes out in one piece. Bytes of 0x80 and above belong to such runs, so
        // UTF-8 text is written unescaped and is not validated here.
        out.append(s, i, special - i);
        if (special == s.size()) break;
        const auto c = static_cast<unsigned char>(s[special]);
        if (const char* escape = escape_of(c)) {
            out += escape;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
        i = special + 1;
    }
    out += '"';
}

namespace {

// An `indent` of 0 selects the compact form, where `newline` is never called. `depth` is the level
// of the container itself: its items sit one level deeper, and its closing bracket returns to
// `depth`.
void write_value(std::string& out, const Json& v, int indent, int depth) {
    auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level * indent), ' ');
    };
    switch (v.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            out += format_json_float(v.get<double>());
            return;
        case Json::value_t::string:
            append_json_string(out, v.get_ref<const std::string&>());
            return;
        case Json::value_t::array: {
            // Empty containers are answered early; otherwise the pretty form would put a line
            // break between the brackets.
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(depth + 1);
                write_value(out, item, indent, depth + 1);
            }
            if (indent) newline(depth);
            out += ']';
            return;
        }
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(depth + 1);
                append_json_string(out, key);
                out += indent ? ": " : ":";
                write_value(out, item, indent, depth + 1);
            }
            if (indent) newline(depth);
            out += '}';
            return;
        }
        default:  // binary and discarded values never occur in our documents
            out += "null";
            return;
    }
}

}  // namespace

std::string format_json_float(double value) {
    // JSON has no form for infinity or NaN, so they become null and do not read back as numbers.
    if (!std::isfinite(value)) return "null";
    // Zero is handled here because it lies below the 1e-5 bound and would otherwise be written in
    // exponent form.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest digits that read back to the same value, in scientific form: d[.ddd]e±XX.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    std::size_t e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    // `atoi` also drops the padding of the exponent, so `1.5e-07` yields -7 and is written as
    // 1.5e-7.
    int exponent = std::atoi(sci.c_str() + e_pos + 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    double magnitude = std::fabs(value);
    // Plain notation covers 1e-5 up to but not including 1e16; other magnitudes use the exponent
    // form below.
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        std::string text;
        if (exponent >= 0) {
            // The integer part has `exponent` + 1 digits. 12345.678 has digits 12345678 and
            // exponent 4, so the point goes after five of them; 1200 has digits 12 and exponent 3,
            // so two zeros and `.0` are added, which keeps it a float when read back.
            std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                text = digits + std::string(int_len - digits.size(), '0') + ".0";
            } else {
                text = digits.substr(0, int_len) + "." + digits.substr(int_len);
            }
        } else {
            // 0.00015 has digits 15 and exponent -4, so three zeros follow the point.
            text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
        return sign + text;
    }
    std::string text = digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    text += std::to_string(std::abs(exponent));
    return sign + text;
}

std::string to_json_compact(const Json& value) {
    std::string out;
    out.reserve(256);
    write_value(out, value, 0, 0);
    return out;
}

std::string to_json_pretty(const Json& value) {
    std::string out;
    write_value(out, value, 2, 0);
    return out;
}

void sort_keys(Json& value) {
    if (value.is_array()) {
        for (auto& item : value) sort_keys(item);
        return;
    }
    if (!value.is_object()) return;
    // The members as the plain vector they are: inserting by key into an ordered object
    // searches it linearly, which made large objects quadratic. Sort once, build once.
    using Member = std::pair<const std::string, Json>;
    auto& members = static_cast<std::vector<Member>&>(value.get_ref<Json::object_t&>());
    // Nested values are sorted first, so the early return below cannot leave an unsorted object
    // deeper down.
    for (Member& member : members) sort_keys(member.second);
    auto by_key = [](const Member* a, const Member* b) { return a->first < b->first; };
    // Pointers are sorted because the members have const keys and cannot be assigned or swapped.
    std::vector<Member*> order;
    order.reserve(members.size());
    for (Member& member : members) order.push_back(&member);
    if (std::is_sorted(order.begin(), order.end(), by_key)) return;
    std::sort(order.begin(), order.end(), by_key);  // keys of one object are unique
    std::vector<Member> sorted;
    sorted.reserve(members.size());
    for (Member* member : order) sorted.emplace_back(member->first, std::move(member->second));
    // Takes over the new vector's storage as a whole, so no member is assigned; the pointers in
    // `order` are invalid from here on.
    members = std::move(sorted);
}

}  // namespace tovali
