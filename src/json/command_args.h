// Reading a command's arguments from its JSON object, with the failure texts the page sees.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "json/json.h"

namespace tovali {

// Thrown by `CommandArgs` when an argument cannot be read; `what()` is the whole text
// "invalid args `{key}` for command `{name}`: {reason}". Caught by the dispatcher.
class ArgumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CommandArgs {
  public:
    // `args` is the parsed argument value; anything but an object holds no keys.
    CommandArgs(std::string command, const Json& args);

    // A JSON string under `key`; missing key, null or another type fails.
    std::string text(const char* key) const;
    // A JSON string, or absent for a missing key or null; another type fails.
    std::optional<std::string> optional_text(const char* key) const;
    // A JSON string that names a file: as `text`, and a path the system would read as
    // another one (an embedded NUL) fails before the command looks at it. Every command
    // that takes a path reads it with this.
    std::string path(const char* key) const;
    // A JSON boolean, or false for a missing key or null; another type fails.
    bool flag(const char* key) const;
    // A JSON integer from 0 to 65535.
    std::uint16_t u16(const char* key) const;
    // A JSON integer of 0 or more, or absent for a missing key or null; another value fails.
    std::optional<std::uint64_t> optional_u64(const char* key) const;
    // Any JSON value, unchanged; a missing key fails.
    const Json& value(const char* key) const;

    // Fails the call for `key` with a reader's message (used by record readers).
    [[noreturn]] void fail(const char* key, const std::string& reason) const;

    const std::string& command() const { return command_; }

  private:
    const Json* find(const char* key) const;
    std::string command_;
    const Json& args_;
};

// What a command function answers: a JSON value (or its text, written already), or a
// failure text.
struct Outcome {
    bool ok = true;
    Json value;                       // when ok
    std::string error;                // when not ok
    std::optional<std::string> text;  // when ok and written straight to text; `value` unused

    static Outcome of(Json value) { return Outcome{true, std::move(value), {}, {}}; }
    static Outcome of_text(std::string json) { return Outcome{true, nullptr, {}, std::move(json)}; }
    static Outcome failure(std::string text) {
        return Outcome{false, nullptr, std::move(text), {}};
    }
};

// How the reader describes a value in type-mismatch messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_unexpected(const Json& value);

// "invalid type: {found}, expected {expected}".
std::string invalid_type_text(const Json& found, const std::string& expected);

}  // namespace tovali
