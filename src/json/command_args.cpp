/*
 * Reads typed arguments out of a command's JSON and turns each mismatch into an `ArgumentError`
 * that names the key and the command. The getters look a key up with `find`, or with `value` when
 * it is required, then check its JSON type before converting it. The optional getters and `flag`
 * treat a missing key and an explicit null alike.
 */
#include "json/command_args.h"

#include <cstdio>

#include "io/file_io.h"

namespace tovali {

namespace {

// Quotes a text the way the reader's messages show strings: "abc" with \" \\ and
// control characters escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        // Where `char` is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test.
        // Unsigned, they reach the last branch, so UTF-8 sequences are copied whole.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

// Scalars are shown with their value, arrays and objects only by kind, which keeps the message
// short however large the argument is.
std::string describe_unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + format_json_float(v.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + quoted(v.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type_text(const Json& found, const std::string& expected) {
    return "invalid type: " + describe_unexpected(found) + ", expected " + expected;
}

CommandArgs::CommandArgs(std::string command, const Json& args)
    : command_(std::move(command)), args_(args) {}

// Never returns. The getters rely on this: they use the value right after a failed check, and some
// end in this call without a return.
void CommandArgs::fail(const char* key, const std::string& reason) const {
    throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + command_ +
                        "`: " + reason);
}

const Json* CommandArgs::find(const char* key) const {
    // With args that are not an object, every key counts as missing.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

// An explicit null counts as present here, so `text` reports it as "invalid type: null, expected a
// string", not as a missing key.
const Json& CommandArgs::value(const char* key) const {
    const Json* v = find(key);
    if (!v) fail(key, "command " + command_ + " missing required key " + key);
    return *v;
}

std::string CommandArgs::text(const char* key) const {
    const Json& v = value(key);
    if (!v.is_string()) fail(key, invalid_type_text(v, "a string"));
    return v.get<std::string>();
}

// Refuses a NUL before the command gets the path; an empty path passes.
std::string CommandArgs::path(const char* key) const {
    std::string path = text(key);
    if (auto problem = commands::path_problem(path)) fail(key, *problem);
    return path;
}

std::optional<std::string> CommandArgs::optional_text(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) fail(key, invalid_type_text(*v, "a string"));
    return v->get<std::string>();
}

bool CommandArgs::flag(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return false;
    if (!v->is_boolean()) fail(key, invalid_type_text(*v, "a boolean"));
    return v->get<bool>();
}

std::uint16_t CommandArgs::u16(const char* key) const {
    const Json& v = value(key);
    if (v.is_number_unsigned()) {
        std::uint64_t n = v.get<std::uint64_t>();
        // Tested at full width, before the cast: 65535 passes, while 65536 would otherwise wrap to
        // 0.
        if (n > 65535) fail(key, "invalid value: " + describe_unexpected(v) + ", expected u16");
        return static_cast<std::uint16_t>(n);
    }
    // The library's `is_number_integer` is also true for unsigned values, so this test has to come
    // after the unsigned one.
    if (v.is_number_integer()) {  // negative: positive values read as unsigned
        fail(key, "invalid value: " + describe_unexpected(v) + ", expected u16");
    }
    fail(key, invalid_type_text(v, "u16"));
}

// Negative integers fail as an invalid value, while floats and other types fail as an invalid
// type.
std::optional<std::uint64_t> CommandArgs::optional_u64(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        fail(key, "invalid value: " + describe_unexpected(*v) + ", expected u64");
    }
    fail(key, invalid_type_text(*v, "u64"));
}

}  // namespace tovali
