// The strict JSON reader. It reads the way the stored files and the command bridge expect:
// the error texts, their positions ("{} at line {} column {}"), the number kinds and the
// nesting limit are part of what callers and tests rely on.
//
// Besides `parse_json`, typed record readers drive it directly (peek, read a key, read a
// value, fail here) so that their errors carry the position where reading stopped.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/json.h"

namespace tovali {

// A reading failure; `what()` is the whole message with its position.
class JsonReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class JsonReader {
  public:
    explicit JsonReader(std::string_view text, int max_depth = kMaxJsonDepth);

    // Skips space, tab, line feed and carriage return; returns the next byte without
    // consuming it, or nullopt at the end.
    std::optional<unsigned char> skip_whitespace();
    std::optional<unsigned char> peek() const;
    void eat() { ++index_; }
    std::size_t index() const { return index_; }

    // Reads any value at the current position.
    Json read_value();
    // Reads and drops any value (still bounded by the nesting limit); arrays and objects
    // are checked without being built.
    void skip_value();
    // Reads a string whose opening quote is the next byte.
    std::string read_string();
    // Fails with "trailing characters" unless only whitespace is left.
    void expect_end();

    // Nesting bookkeeping for typed readers that open arrays and objects themselves.
    void enter_nested();  // call while the bracket is still unconsumed
    void leave_nested() { ++remaining_depth_; }

    // Failures positioned at the last consumed byte, and at the next byte.
    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void fail_at_peek(const std::string& message) const;
    // "line {} column {}" of a byte index.
    std::string position_text(std::size_t index) const;

  private:
    Json read_number(bool negative);
    void read_ident(std::string_view rest);
    std::string read_string_body();
    void read_escape(std::string& out);
    unsigned read_hex4();
    Json read_array();
    Json read_object();
    // The brackets, commas, colons and keys of an array or object whose opening bracket is
    // next; each element or member value is read by the callback.
    void walk_array(const std::function<void()>& on_element);
    void walk_object(const std::function<void(std::string key)>& on_member);

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_;
};

}  // namespace tovali
