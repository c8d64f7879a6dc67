// The JSON core shared by every command: one value type, a strict reader and a writer.
//
// `Json` keeps object members in the order they were inserted. Records are built field by
// field in declaration order, so they are written in that order. The reader stores the
// members of every object it parses sorted by key (byte order of the UTF-8 key, the last
// of repeated keys wins), so dynamic values read from text come out sorted. Code that
// builds a dynamic value by hand calls `sort_keys` on it before it is written.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovali {

using Json = nlohmann::ordered_json;

// Arrays and objects may nest this many levels; one more fails with
// "recursion limit exceeded". The block editor nests two levels per chained block, so a
// 100-block chain needs about 210 levels.
inline constexpr int kMaxJsonDepth = 512;

struct JsonError {
    std::string message;  // e.g. "trailing characters at line 1 column 5"
};

// Parses one JSON value that fills the whole text (whitespace may surround it).
// On failure returns nullopt and fills `error` with the message and its position.
std::optional<Json> parse_json(std::string_view text, JsonError* error = nullptr);

// Compact form: no whitespace between tokens.
std::string to_json_compact(const Json& value);
// Pretty form: two-space indent, "{}" and "[]" for empty containers, no final line break.
std::string to_json_pretty(const Json& value);
// Appends `text` as a JSON string exactly as the writers above write it: for answers that
// are written straight to text without building a tree first.
void append_json_string(std::string& out, std::string_view text);
// The index of the first quote, backslash or control byte (below 0x20) in `text` at or after
// `from`, or the text's size: where a run of a JSON string's plain bytes ends.
std::size_t find_json_special(std::string_view text, std::size_t from);

// An empty object with room for `members` members. Records are built with it: growing an
// object one member at a time copies every member already in it (its keys are const, so
// the members cannot be moved), which made building an answer cost more than computing it.
inline Json json_record(std::size_t members) {
    Json json = Json::object();
    json.get_ref<Json::object_t&>().reserve(members);
    return json;
}

// Sorts the members of every object inside `value` by key (dynamic-value order).
void sort_keys(Json& value);

// Text of a float in the writer's number form (1.0, 0.0, 1e+16, 1.5e-7, 12345.678).
std::string format_json_float(double value);

}  // namespace tovali
