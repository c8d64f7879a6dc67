/*
 * Reads JSON text directly into the form a `JsonShape` describes, checking types while it parses.
 * `ShapeReader::read` compares the next byte with the expected kind and then calls the string,
 * list, map or record reader, which call `read` again for nested shapes. They all advance the same
 * `JsonReader`, so positions and nesting depth stay consistent, also across values handed to
 * `skip_value`. Failures leave as `JsonReadError`.
 */
#include "json/json_shape.h"

#include <map>
#include <optional>
#include <vector>

#include "json/command_args.h"
#include "json/json_reader.h"

namespace tovali {

namespace {

struct ShapeReader {
    JsonReader reader;
    // When false, type mismatches name only the kind of the value found and never its content.
    bool quote_values;

    Json read(const JsonShape& shape);
    Json read_list(const JsonShape& element);
    Json read_map(const JsonShape& element);
    Json read_record(const JsonShape& shape);
    [[noreturn]] void fail_invalid_type(std::string_view expected);
};

std::string kind_of(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "boolean";
    // Floats must be tested first, since `is_number` is true for them too.
    if (value.is_number_float()) return "floating point";
    if (value.is_number()) return "integer";
    if (value.is_string()) return "string";
    return value.is_array() ? "sequence" : "map";
}

// Fails with the invalid-type message for whatever value comes next: a container is named
// before its bracket, a scalar after it has been read.
void ShapeReader::fail_invalid_type(std::string_view expected) {
    const std::string wanted(expected);
    auto next = reader.skip_whitespace();
    Json found;
    // An empty container stands in for the unread one, because only its kind is named. Its bracket
    // stays unread, so `[` at the start of the text is reported at column 0, while a wrong `null`
    // there is reported at column 4. A malformed scalar or the end of the text throws its own
    // error from `read_value` instead.
    if (next == '[') {
        found = Json::array();
    } else if (next == '{') {
        found = Json::object();
    } else {
        found = reader.read_value();
    }
    if (!quote_values) reader.fail("invalid type: " + kind_of(found) + ", expected " + wanted);
    reader.fail(invalid_type_text(found, wanted));
}

Json ShapeReader::read_list(const JsonShape& element) {
    // Must come before `eat`, so that a depth failure points at the bracket.
    reader.enter_nested();
    reader.eat();
    Json list = Json::array();
    for (bool first = true;; first = false) {
        auto next = reader.skip_whitespace();
        if (!next) reader.fail_at_peek("EOF while parsing a list");
        if (*next == ']') break;
        if (!first) {
            if (*next != ',') reader.fail_at_peek("expected `,` or `]`");
            reader.eat();
            next = reader.skip_whitespace();
            if (!next) reader.fail_at_peek("EOF while parsing a value");
            if (*next == ']') reader.fail_at_peek("trailing comma");
        }
        list.push_back(read(element));
    }
    reader.eat();  // ']'
    reader.leave_nested();
    return list;
}

// The next member's key, or nullopt at the closing '}' (consumed).
std::optional<std::string> next_key(JsonReader& reader, bool first) {
    auto next = reader.skip_whitespace();
    if (!next) reader.fail_at_peek("EOF while parsing an object");
    if (*next == '}') {
        reader.eat();
        // Undoes the `enter_nested` of `read_map` or `read_record`; those callers must not leave
        // the level again.
        reader.leave_nested();
        return std::nullopt;
    }
    if (!first) {
        if (*next != ',') reader.fail_at_peek("expected `,` or `}`");
        reader.eat();
        next = reader.skip_whitespace();
        if (!next) reader.fail_at_peek("EOF while parsing a value");
        if (*next == '}') reader.fail_at_peek("trailing comma");
    }
    if (*next != '"') reader.fail_at_peek("key must be a string");
    return reader.read_string();
}

void expect_colon(JsonReader& reader) {
    auto colon = reader.skip_whitespace();
    if (!colon) reader.fail_at_peek("EOF while parsing an object");
    if (*colon != ':') reader.fail_at_peek("expected `:`");
    reader.eat();
}

Json ShapeReader::read_map(const JsonShape& element) {
    reader.enter_nested();
    reader.eat();
    // Collecting in a sorted map makes the last of repeated keys win and writes the members in
    // byte order of their keys, whatever order the text had.
    std::map<std::string, Json> members;
    for (bool first = true;; first = false) {
        std::optional<std::string> key = next_key(reader, first);
        if (!key) break;
        expect_colon(reader);
        members[*key] = read(element);
    }
    Json map = Json::object();
    for (auto& [key, value] : members) map[key] = std::move(value);
    return map;
}

Json ShapeReader::read_record(const JsonShape& shape) {
    reader.enter_nested();
    reader.eat();
    // `values` and `seen` run parallel to `shape.fields`, so members may arrive in any order and
    // still come out in field order.
    std::vector<Json> values(shape.fields.size());
    std::vector<bool> seen(shape.fields.size(), false);
    for (bool first = true;; first = false) {
        std::optional<std::string> found = next_key(reader, first);
        if (!found) break;
        const std::string& key = *found;
        std::size_t index = 0;
        while (index < shape.fields.size() && shape.fields[index].name != key) ++index;
        // Only listed keys are checked for repeats; an unlisted key may occur many times. The test
        // comes before the colon is read, so the second value is never parsed.
        if (index < shape.fields.size() && seen[index]) {
            reader.skip_whitespace();
            reader.fail("duplicate field `" + key + "`");
        }
        expect_colon(reader);
        // The index equals the field count when no name matched. The value is dropped, but it must
        // still be well-formed JSON within the nesting limit.
        if (index == shape.fields.size()) {
            reader.skip_value();
            continue;
        }
        seen[index] = true;
        values[index] = read(*shape.fields[index].shape);
    }

    Json record = Json::object();
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        const std::string name(shape.fields[i].name);
        // The closing brace has been consumed by now, so the position is that brace. With several
        // fields missing, the first in field order is named.
        if (!seen[i]) reader.fail("missing field `" + name + "`");
        record[name] = std::move(values[i]);
    }
    return record;
}

Json ShapeReader::read(const JsonShape& shape) {
    auto next = reader.skip_whitespace();
    switch (shape.kind) {
        case JsonShape::Kind::string:
            if (next != '"') fail_invalid_type("a string");
            return reader.read_string();
        case JsonShape::Kind::list:
            if (next != '[') fail_invalid_type("a sequence");
            // List and map shapes must have `element` set, as it is dereferenced here without a
            // test.
            return read_list(*shape.element);
        case JsonShape::Kind::map:
            if (next != '{') fail_invalid_type("a map");
            return read_map(*shape.element);
        case JsonShape::Kind::record:
            if (next != '{') fail_invalid_type(shape.record_name);
            return read_record(shape);
    }
    return nullptr;
}

}  // namespace

// Text after the value fails too, even when the value itself fits the shape.
Json read_shaped_json(std::string_view text, const JsonShape& shape, bool quote_values) {
    ShapeReader shaped{JsonReader(text), quote_values};
    Json value = shaped.read(shape);
    shaped.reader.expect_end();
    return value;
}

}  // namespace tovali
