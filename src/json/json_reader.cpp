/*
 * Turns JSON text into `Json` values in one forward pass, with `index_` as the cursor.
 * `read_value` looks at the next byte and hands over to the matching reader; arrays and objects go
 * through `walk_array` and `walk_object`, whose callbacks lead back to `read_value` or
 * `skip_value`. A failure throws `JsonReadError` with a position derived from `index_`, so whether
 * a byte is eaten before failing decides the reported column. `parse_json` reads one value, calls
 * `expect_end` and turns that exception into nullopt.
 */
#include "json/json_reader.h"

#include "utf8.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace tovali {

namespace {

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // `read_hex4` tests for this negative result before it adds the digit.
    return -1;
}

}  // namespace

// One is added to the limit because `enter_nested` fails when the counter reaches 0: with a limit
// of 2 it starts at 3, two open brackets bring it to 1, and a third fails. The text is only
// viewed, so its bytes must outlive the reader.
JsonReader::JsonReader(std::string_view text, int max_depth)
    : text_(text), remaining_depth_(max_depth + 1) {}

std::optional<unsigned char> JsonReader::peek() const {
    if (index_ >= text_.size()) return std::nullopt;
    return static_cast<unsigned char>(text_[index_]);
}

std::optional<unsigned char> JsonReader::skip_whitespace() {
    while (index_ < text_.size()) {
        char c = text_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
        ++index_;
    }
    return peek();
}

std::string JsonReader::position_text(std::size_t index) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

void JsonReader::fail(const std::string& message) const {
    throw JsonReadError(message + " at " + position_text(index_));
}

void JsonReader::fail_at_peek(const std::string& message) const {
    // Counts the unread byte as if it had been consumed, so the column names that byte; at the end
    // of the text there is none to add.
    std::size_t at = index_ < text_.size() ? index_ + 1 : text_.size();
    throw JsonReadError(message + " at " + position_text(at));
}

void JsonReader::enter_nested() {
    // The bracket is still unread here, so the message points at the bracket that goes too deep. A
    // level is given back by `leave_nested` only when its container closes normally, not when an
    // exception passes through.
    if (--remaining_depth_ == 0) fail_at_peek("recursion limit exceeded");
}

void JsonReader::expect_end() {
    if (skip_whitespace()) fail_at_peek("trailing characters");
}

Json JsonReader::read_value() {
    auto next = skip_whitespace();
    if (!next) fail_at_peek("EOF while parsing a value");
    switch (*next) {
        case 'n':
            eat();
            read_ident("ull");
            return nullptr;
        case 't':
            eat();
            read_ident("rue");
            return true;
        case 'f':
            eat();
            read_ident("alse");
            return false;
        case '-':
            eat();
            return read_number(true);
        case '"':
            return read_string();
        case '[':
            return read_array();
        case '{':
            return read_object();
        default:
            if (*next >= '0' && *next <= '9') return read_number(false);
            fail_at_peek("expected value");
    }
}

void JsonReader::skip_value() {
    // Arrays and objects are walked without building them: the same checks, positions
    // and texts as reading, at a fraction of the cost for large values.
    auto next = skip_whitespace();
    // At the end of the text `next` is empty and matches neither bracket, so `read_value` reports
    // the EOF. Scalars are read and dropped, which keeps the escape and UTF-8 checks of strings.
    if (next == '[') {
        walk_array([&] { skip_value(); });
    } else if (next == '{') {
        walk_object([&](std::string) { skip_value(); });
    } else {
        read_value();
    }
}

// The caller has eaten the first letter. A byte is consumed before it is compared, so a mismatch
// is reported at the wrong byte itself: `nuxl` fails at column 3.
void JsonReader::read_ident(std::string_view rest) {
    for (char expected : rest) {
        if (index_ >= text_.size()) fail("EOF while parsing a value");
        char c = text_[index_++];
        if (c != expected) fail("expected ident");
    }
}

// Checks the JSON grammar byte by byte first and converts the slice afterwards, so the conversion
// functions never meet forms that JSON forbids, such as `01` or `1.`. When `negative` is set the
// minus is already eaten, and `start` steps back to include it.
Json JsonReader::read_number(bool negative) {
    std::size_t start = negative ? index_ - 1 : index_;
    if (index_ >= text_.size()) fail("EOF while parsing a value");
    unsigned char first = static_cast<unsigned char>(text_[index_++]);
    if (first == '0') {
        // Only one leading zero.
        auto p = peek();
        if (p && *p >= '0' && *p <= '9') fail_at_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
        while (auto p = peek()) {
            if (*p < '0' || *p > '9') break;
            eat();
        }
    } else {
        fail("invalid number");
    }
    bool is_float = false;
    if (peek() == '.') {
        is_float = true;
        eat();
        bool digits = false;
        while (auto p = peek()) {
            if (*p < '0' || *p > '9') break;
            eat();
            digits = true;
        }
        // A point needs a digit after it: `1.x` is an invalid number, while a text that ends after
        // `1.` is an EOF.
        if (!digits) {
            if (peek()) fail_at_peek("invalid number");
            fail_at_peek("EOF while parsing a value");
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        eat();
        if (peek() == '+' || peek() == '-') eat();
        if (index_ >= text_.size()) fail("EOF while parsing a value");
        unsigned char c = static_cast<unsigned char>(text_[index_++]);
        if (c < '0' || c > '9') fail("invalid number");
        while (auto p = peek()) {
            if (*p < '0' || *p > '9') break;
            eat();
        }
    }
    std::string_view digits = text_.substr(start, index_ - start);
    if (!is_float) {
        // Whole numbers stay integers when they fit: unsigned for positive, signed for
        // negative; -0 and anything larger become floats.
        if (!negative) {
            std::uint64_t u = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u);
            if (r.ec == std::errc()) return u;
        } else {
            // Parsing starts after the minus because `from_chars` accepts no sign for an unsigned
            // type. A magnitude up to 2^63 fits, and `0 - u` wraps to its negative, so
            // -9223372036854775808 stays an integer. For -0 `u` is 0, and the float path below
            // keeps its sign.
            std::uint64_t u = 0;
            auto r = std::from_chars(digits.data() + 1, digits.data() + digits.size(), u);
            if (r.ec == std::errc() && u != 0 && u <= (std::uint64_t{1} << 63)) {
                return static_cast<std::int64_t>(0 - u);
            }
        }
    }
    // `strtod` needs a terminating NUL, which a view into the text lacks. 18446744073709551616,
    // one more than the largest unsigned value, arrives here and becomes a float; 1e400 becomes
    // infinity and fails.
    std::string copy(digits);
    double d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) fail("number out of range");
    return d;
}

std::string JsonReader::read_string() {
    eat();  // the opening quote
    std::string out = read_string_body();
    // The check runs once over the decoded string, so bad bytes are reported at the closing quote
    // and not where they stand.
    if (!is_valid_utf8(out)) fail("invalid unicode code point");
    return out;
}

std::string JsonReader::read_string_body() {
    std::string out;
    for (;;) {
        // Plain bytes are copied as one run up to the next special byte; an empty run, as between
        // two adjacent escapes, appends nothing.
        const std::size_t run = index_;
        index_ = find_json_special(text_, index_);
        out.append(text_.substr(run, index_ - run));
        if (index_ >= text_.size()) fail("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(text_[index_++]);
        if (c == '"') return out;
        if (c == '\\') {
            read_escape(out);
            continue;
        }
        // The search stops only at a quote, a backslash or a byte below 0x20, so after the two
        // tests above this is a raw control byte, for example an unescaped line feed.
        fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

unsigned JsonReader::read_hex4() {
    if (index_ + 4 > text_.size()) {
        // Moving to the end makes the error name the end of the text rather than the start of the
        // cut-off digits.
        index_ = text_.size();
        fail("EOF while parsing a string");
    }
    unsigned n = 0;
    for (int i = 0; i < 4; ++i) {
        int v = hex_value(static_cast<unsigned char>(text_[index_++]));
        if (v < 0) fail("invalid escape");
        n = n * 16 + static_cast<unsigned>(v);
    }
    return n;
}

void JsonReader::read_escape(std::string& out) {
    if (index_ >= text_.size()) fail("EOF while parsing a string");
    char c = text_[index_++];
    switch (c) {
        case '"':
            out += '"';
            return;
        case '\\':
            out += '\\';
            return;
        case '/':
            out += '/';
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            fail("invalid escape");
    }
    unsigned n = read_hex4();
    // A trailing surrogate cannot come first. Values outside both surrogate ranges are complete
    // code points and are appended at once.
    if (n >= 0xDC00 && n <= 0xDFFF) fail("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) {
        append_utf8(out, n);
        return;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    if (index_ >= text_.size()) fail("EOF while parsing a string");
    if (text_[index_] != '\\') {
        // The unexpected byte is eaten so that `fail`, which reports the last consumed byte,
        // points at it.
        eat();
        fail("unexpected end of hex escape");
    }
    eat();
    if (index_ >= text_.size()) fail("EOF while parsing a string");
    if (text_[index_] != 'u') {
        eat();
        fail("unexpected end of hex escape");
    }
    eat();
    unsigned n2 = read_hex4();
    if (n2 < 0xDC00 || n2 > 0xDFFF) fail("lone leading surrogate in hex escape");
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    append_utf8(out, 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00));
}

// The callback must consume exactly one value, since the loop then expects a comma or the closing
// bracket. For `[,1]` the first pass skips the comma test, so with a reading callback the comma
// fails as "expected value".
void JsonReader::walk_array(const std::function<void()>& on_element) {
    enter_nested();
    eat();
    bool first = true;
    for (;;) {
        auto next = skip_whitespace();
        if (!next) fail_at_peek("EOF while parsing a list");
        if (*next == ']') break;
        if (!first) {
            if (*next != ',') fail_at_peek("expected `,` or `]`");
            eat();
            next = skip_whitespace();
            if (!next) fail_at_peek("EOF while parsing a value");
            if (*next == ']') fail_at_peek("trailing comma");
        }
        first = false;
        on_element();
    }
    eat();  // ']'
    leave_nested();
}

void JsonReader::walk_object(const std::function<void(std::string key)>& on_member) {
    enter_nested();
    eat();
    bool first = true;
    for (;;) {
        auto next = skip_whitespace();
        if (!next) fail_at_peek("EOF while parsing an object");
        if (*next == '}') break;
        if (!first) {
            if (*next != ',') fail_at_peek("expected `,` or `}`");
            eat();
            next = skip_whitespace();
            if (!next) fail_at_peek("EOF while parsing a value");
        }
        first = false;
        // An empty object has already left the loop above, so a closing brace here can only follow
        // a comma.
        if (*next == '}') fail_at_peek("trailing comma");
        if (*next != '"') fail_at_peek("key must be a string");
        std::string key = read_string();
        auto colon = skip_whitespace();
        if (!colon) fail_at_peek("EOF while parsing an object");
        if (*colon != ':') fail_at_peek("expected `:`");
        eat();
        on_member(std::move(key));
    }
    eat();  // '}'
    leave_nested();
}

Json JsonReader::read_array() {
    Json array = Json::array();
    walk_array([&] { array.push_back(read_value()); });
    return array;
}

Json JsonReader::read_object() {
    // Members are kept sorted by key; a repeated key keeps its last value.
    std::map<std::string, Json> members;
    // The assignment evaluates its right side first, so a key enters the map only after its value
    // has been read in full.
    walk_object([&](std::string key) { members[std::move(key)] = read_value(); });
    Json object = Json::object();
    // Appending directly keeps this linear; the keys are already unique and sorted.
    auto& vec = static_cast<std::vector<std::pair<const std::string, Json>>&>(
        object.get_ref<Json::object_t&>());
    vec.reserve(members.size());
    for (auto& [key, value] : members) vec.emplace_back(key, std::move(value));
    return object;
}

// `error` may be null and is left untouched on success. Other exceptions, such as a failed
// allocation, pass through to the caller.
std::optional<Json> parse_json(std::string_view text, JsonError* error) {
    try {
        JsonReader reader(text);
        Json value = reader.read_value();
        reader.expect_end();
        return value;
    } catch (const JsonReadError& e) {
        if (error) error->message = e.what();
        return std::nullopt;
    }
}

}  // namespace tovali
