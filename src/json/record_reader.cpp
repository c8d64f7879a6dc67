/*
 * Checks JSON structure byte by byte while typed readers pull the values themselves from the same
 * JsonReader. Both cursors hold a reference to that reader and no text of their own, so the caller
 * must read or skip each announced value before asking for the next. ArrayCursor needs a final
 * close(), whereas RecordCursor closes its object inside next_field() and check_required() comes
 * after that. Failures end in the reader's fail functions, and the code after them relies on those
 * not returning.
 */
#include "json/record_reader.h"

#include <algorithm>

#include "json/command_args.h"

namespace tovali {

void fail_invalid_type(JsonReader& reader, const std::string& expected) {
    auto next = reader.skip_whitespace();
    // An empty array or object stands in for the real one, since the message needs only its kind.
    // Its contents are not parsed, so a fault inside them cannot replace the type error.
    if (next == '[') reader.fail(invalid_type_text(Json::array(), expected));
    if (next == '{') reader.fail(invalid_type_text(Json::object(), expected));
    // Reads the scalar (which may fail on its own: end of text, no value, bad number).
    Json found = reader.read_value();
    reader.fail(invalid_type_text(found, expected));
}

std::string read_text(JsonReader& reader) {
    if (reader.skip_whitespace() != '"') fail_invalid_type(reader, "a string");
    return reader.read_string();
}

std::optional<std::string> read_optional_text(JsonReader& reader) {
    // No other JSON value starts with 'n', so one byte settles the choice; any other type goes to
    // read_text, which reports it.
    if (reader.skip_whitespace() == 'n') {
        reader.read_value();  // "null", or the reader's failure for a broken word
        return std::nullopt;
    }
    return read_text(reader);
}

ArrayCursor::ArrayCursor(JsonReader& reader) : reader_(reader) {
    // Paired with leave_nested() in close(). The eat() drops the opening bracket untested, so the
    // caller must already have seen '['.
    reader_.enter_nested();
    reader_.eat();
}

bool ArrayCursor::next() {
    auto peek = reader_.skip_whitespace();
    if (!peek) reader_.fail_at_peek("EOF while parsing a list");
    // The ']' stays unread for close(). For "[1,2]" the calls give true, true, false, and the
    // second one eats the comma.
    if (*peek == ']') return false;
    if (first_) {
        first_ = false;
        return true;
    }
    if (*peek != ',') reader_.fail_at_peek("expected `,` or `]`");
    reader_.eat();
    peek = reader_.skip_whitespace();
    if (peek == ']') reader_.fail_at_peek("trailing comma");
    if (!peek) reader_.fail_at_peek("EOF while parsing a value");
    return true;
}

void ArrayCursor::close() {
    auto peek = reader_.skip_whitespace();
    if (!peek) reader_.fail_at_peek("EOF while parsing a list");
    if (*peek == ',') {
        reader_.eat();
        if (reader_.skip_whitespace() == ']') reader_.fail_at_peek("trailing comma");
        reader_.fail_at_peek("trailing characters");
    }
    if (*peek != ']') reader_.fail_at_peek("trailing characters");
    reader_.eat();
    reader_.leave_nested();
}

void ArrayCursor::fail_short(std::size_t count, const std::string& record, int fields) {
    // Closing first puts the position after the bracket; if values are left over, close() fails
    // with its own message instead.
    close();
    reader_.fail("invalid length " + std::to_string(count) + ", expected " + record + " with " +
                 std::to_string(fields) + " elements");
}

// Only a view of the field names is kept, so the array behind it must outlive the cursor.
RecordCursor::RecordCursor(JsonReader& reader, std::span<const std::string_view> fields)
    : reader_(reader), fields_(fields), seen_(fields.size(), false) {
    reader_.enter_nested();
    reader_.eat();
}

std::optional<std::size_t> RecordCursor::next_field() {
    for (;;) {
        std::optional<std::string> key = next_key();
        if (!key) return std::nullopt;
        auto field = std::find(fields_.begin(), fields_.end(), *key);
        // Unknown keys leave no mark in seen_, so a repeated one is no duplicate.
        if (field == fields_.end()) {
            colon();
            reader_.skip_value();
            continue;
        }
        std::size_t index = static_cast<std::size_t>(field - fields_.begin());
        if (seen_[index]) {
            reader_.skip_whitespace();
            reader_.fail("duplicate field `" + *key + "`");
        }
        seen_[index] = true;
        colon();
        return index;
    }
}

// The list's own order decides which field is named: with {0, 2} both unread, field 0 is reported.
// Each index must be below the number of fields, as the lookups are unchecked.
void RecordCursor::check_required(std::initializer_list<std::size_t> required) const {
    for (std::size_t index : required) {
        if (!seen_[index]) reader_.fail("missing field `" + std::string(fields_[index]) + "`");
    }
}

std::optional<std::string> RecordCursor::next_key() {
    auto peek = reader_.skip_whitespace();
    if (!peek) reader_.fail_at_peek("EOF while parsing an object");
    if (*peek == '}') {
        reader_.eat();
        reader_.leave_nested();
        return std::nullopt;
    }
    if (!first_) {
        if (*peek != ',') reader_.fail_at_peek("expected `,` or `}`");
        reader_.eat();
        // Peeks again so that the tests below see the byte after the comma, or after '{' for the
        // first member. Thus "{}" ends normally above, while "{"a":1,}" fails here as a trailing
        // comma.
        peek = reader_.skip_whitespace();
    }
    first_ = false;
    if (!peek) reader_.fail_at_peek("EOF while parsing a value");
    if (*peek == '}') reader_.fail_at_peek("trailing comma");
    if (*peek != '"') reader_.fail_at_peek("key must be a string");
    return reader_.read_string();
}

void RecordCursor::colon() {
    auto peek = reader_.skip_whitespace();
    if (!peek) reader_.fail_at_peek("EOF while parsing an object");
    if (*peek != ':') reader_.fail_at_peek("expected `:`");
    reader_.eat();
}

}  // namespace tovali
