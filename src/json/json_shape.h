// Reading JSON from outside against a fixed record shape, as the replies of servers are read:
// every listed key must be there once with its type, keys that are not listed are skipped
// whatever they hold. The DOM reader cannot do this, since it keeps the last of repeated keys.
#pragma once

#include <span>
#include <string_view>

#include "json/json.h"

namespace tovali {

struct JsonShape;

struct JsonField {
    std::string_view name;
    const JsonShape* shape;
};

struct JsonShape {
    enum class Kind { string, list, map, record };
    Kind kind;
    const JsonShape* element = nullptr;      // list, map: the shape of every value
    std::string_view record_name = {};       // record: its name in messages, "struct Name"
    std::span<const JsonField> fields = {};  // record: its keys, in declaration order
};

inline constexpr JsonShape kJsonStringShape{JsonShape::Kind::string};

// Reads the one value of `text` (whitespace may surround it) as `shape`. Returns it holding
// only the listed keys (a record as an object in field order; a map keeps the last of
// repeated keys). Throws JsonReadError with the reader's message and position:
// "missing field `text`", "duplicate field `text`", "invalid type: null, expected a string",
// "invalid type: string \"x\", expected struct T". With `quote_values` false a wrong value
// is named by its kind alone ("invalid type: string, expected a map"), for texts that may
// hold secrets.
Json read_shaped_json(std::string_view text, const JsonShape& shape, bool quote_values = true);

}  // namespace tovali
