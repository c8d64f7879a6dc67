// Building blocks for typed record readers that work on the text itself, so that every
// failure names the position where reading stopped:
// - a wrong scalar is reported after the scalar, a wrong array or object before its bracket;
// - a repeated field right after its key (and any blank after it);
// - a missing field, or an array record that is too short, after the closing bracket.
// A record is read from an object by its keys, or from an array by position.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"

namespace tovali {

// Fails with the invalid-type message ("invalid type: {found}, expected {expected}") for
// whatever value comes next.
[[noreturn]] void fail_invalid_type(JsonReader& reader, const std::string& expected);

// A JSON string.
std::string read_text(JsonReader& reader);

// A JSON string, or nullopt for null.
std::optional<std::string> read_optional_text(JsonReader& reader);

// The values of an array, read one by one.
class ArrayCursor {
  public:
    // Opens the array at the next byte.
    explicit ArrayCursor(JsonReader& reader);

    // True when another value follows (its first byte is next), false at the ']'.
    bool next();

    // Consumes the closing ']'; anything else left in the array fails.
    void close();

    // A record's array ended after `count` values: consume ']' and fail.
    [[noreturn]] void fail_short(std::size_t count, const std::string& record, int fields);

  private:
    JsonReader& reader_;
    bool first_ = true;
};

// The members of a record object: its recognised fields by their index in `fields`, the
// declaration order; unknown keys are skipped together with their values.
class RecordCursor {
  public:
    // Opens the object at the next byte.
    RecordCursor(JsonReader& reader, std::span<const std::string_view> fields);

    // The next recognised field with its ':' consumed, or nullopt at the '}' (consumed).
    std::optional<std::size_t> next_field();

    // After the '}': fails naming the first field of `required` (in declaration order)
    // that was not read.
    void check_required(std::initializer_list<std::size_t> required) const;

  private:
    std::optional<std::string> next_key();
    void colon();

    JsonReader& reader_;
    std::span<const std::string_view> fields_;
    std::vector<bool> seen_;
    bool first_ = true;
};

}  // namespace tovali
