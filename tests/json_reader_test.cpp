/*
 * Pins down what parse_json accepts, what it builds and how it reports a failure. A failed parse
 * gives an empty optional and, when the caller passes a JsonError, fills in its message; callers
 * that only need the verdict leave that argument out. The tests share no state, so they can run in
 * any order. Where the stored value matters they look at its kind, its bytes or its compact text,
 * since a plain comparison could hide a lost sign or a changed number type.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "json/json.h"

namespace tovali {
namespace {

// One rejected text and the exact message expected for it.
struct ErrorCase {
    std::string input;
    std::string message;  // whole text, position included
};

// Each row pins one failure text and where the reader says it stopped.
TEST(JsonReader, ErrorTextsAndPositions) {
    const std::vector<ErrorCase> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        // A byte-order mark is not whitespace.
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}}", "trailing characters at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud83dx\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud83d\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        // A raw line feed inside a string: the position is on the next line.
        {"\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        // Lines count from 1, columns restart after each line feed.
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"{\r\n\"a\": tru }", "expected ident at line 2 column 9"},
    };
    for (const auto& c : cases) {
        // A fresh error for each row, so a message left by an earlier row can't satisfy this one.
        JsonError error;
        auto value = parse_json(c.input, &error);
        EXPECT_FALSE(value.has_value()) << c.input;
        EXPECT_EQ(error.message, c.message) << "input: " << c.input;
    }
}

TEST(JsonReader, NestingLimitAllowsDeepWorkspacesButStaysBounded) {
    // Builds balanced arrays, for example `[[[]]]` for 3, so depth is the only reason such a text
    // can fail.
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    // A 100-block chain nests about 210 levels; the limit leaves room above that.
    EXPECT_TRUE(parse_json(nested(kMaxJsonDepth)).has_value());
    JsonError error;
    // Bracket number n sits in column n, so the first one past the limit is at kMaxJsonDepth + 1.
    EXPECT_FALSE(parse_json(nested(kMaxJsonDepth + 1), &error).has_value());
    EXPECT_EQ(error.message,
              "recursion limit exceeded at line 1 column " + std::to_string(kMaxJsonDepth + 1));
    // Objects count the same as arrays.
    std::string objects;
    // The `<=` makes one object more than the limit, and the next line closes just as many.
    for (int i = 0; i <= kMaxJsonDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(kMaxJsonDepth + 1, '}');
    EXPECT_FALSE(parse_json(objects, &error).has_value());
    // Only the text is compared: each level here takes five bytes, so the column isn't the depth
    // as it is for arrays.
    EXPECT_NE(error.message.find("recursion limit exceeded"), std::string::npos);
    // Hostile depth must fail cleanly, not exhaust the stack.
    EXPECT_FALSE(parse_json(std::string(1'000'000, '[')).has_value());
}

// The kind follows from how the number is written as well as from its size: a decimal point or an
// exponent gives a float even for whole values such as 1.0 and 1e2.
TEST(JsonReader, NumberKinds) {
    struct Row {
        std::string text;
        Json::value_t kind;
    };
    const std::vector<Row> rows = {
        {"5", Json::value_t::number_unsigned},
        {"18446744073709551615", Json::value_t::number_unsigned},
        // One past the unsigned range is kept as a float, not wrapped.
        {"18446744073709551616", Json::value_t::number_float},
        {"-5", Json::value_t::number_integer},
        {"-9223372036854775808", Json::value_t::number_integer},
        {"-9223372036854775809", Json::value_t::number_float},
        // Minus zero is a float so that it keeps its sign.
        {"-0", Json::value_t::number_float},
        {"1.0", Json::value_t::number_float},
        {"1e2", Json::value_t::number_float},
        {"0", Json::value_t::number_unsigned},
    };
    for (const auto& r : rows) {
        auto v = parse_json(r.text);
        // Stops here on failure because the next line dereferences the optional.
        ASSERT_TRUE(v) << r.text;
        EXPECT_EQ(v->type(), r.kind) << r.text;
    }
    // The kind alone wouldn't show a wrong value. This one is the lowest 64-bit integer, and its
    // magnitude, 2^63, doesn't fit in the signed type before the minus is applied.
    EXPECT_EQ(parse_json("-9223372036854775808")->get<std::int64_t>(), INT64_MIN);
    // Minus zero compares equal to zero, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(parse_json("-0")->get<double>()));
    EXPECT_EQ(parse_json("1e2")->get<double>(), 100.0);
}

TEST(JsonReader, ObjectsAreSortedAndTheLastRepeatedKeyWins) {
    auto v = parse_json(R"({"zoom":1.5,"scrollY":-20,"scrollX":3,"zoom":2})");
    ASSERT_TRUE(v);
    // The later `zoom` replaces both value and kind: it prints as 2, where a float would print as
    // 2.0.
    EXPECT_EQ(to_json_compact(*v), R"({"scrollX":3,"scrollY":-20,"zoom":2})");
}

TEST(JsonReader, StringsAndEscapes) {
    auto v = parse_json(R"(["\u00e9\ud83d\ude00", "a\/b\"\\\b\f\n\r\t", "日本語"])");
    ASSERT_TRUE(v);
    // The surrogate pair joins into one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
    // takes four bytes in UTF-8.
    EXPECT_EQ((*v)[0], "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ((*v)[1], "a/b\"\\\b\f\n\r\t");
    EXPECT_EQ((*v)[2], "日本語");
}

// Space, tab, carriage return and line feed may surround a value, and those after it don't count
// as trailing characters.
TEST(JsonReader, WhitespaceAroundTheValueIsAccepted) {
    EXPECT_TRUE(parse_json(" \t\r\n{}\n"));
    EXPECT_TRUE(parse_json("[ 1 , 2 ]"));
}

}  // namespace
}  // namespace tovali
