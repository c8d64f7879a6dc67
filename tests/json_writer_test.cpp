#include <gtest/gtest.h>

#include <limits>

#include "json/json.h"

namespace tovali {
namespace {

TEST(JsonWriter, FloatForm) {
    const std::vector<std::pair<double, std::string>> rows = {
        {1.0, "1.0"},  // whole numbers keep ".0"
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},  // shortest digits, not 0.1000000000000000055...
        {100.0, "100.0"},
        {12345.678, "12345.678"},
        {0.00001, "0.00001"},  // lower edge of the decimal range
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {9999999999999998.0, "9999999999999998.0"},  // just below 10^16
        {1e16, "1e+16"},
        {1.25e21, "1.25e+21"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(format_json_float(value), text);
}

TEST(JsonWriter, FloatsReadBackToTheSameValue) {
    for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0e10, 123456.789e-12, 6.02214076e23}) {
        auto back = parse_json(format_json_float(v));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get<double>(), v);
    }
}

TEST(JsonWriter, MinimalStringEscapes) {
    Json s = std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f \xC3\xA9\xE6\x97\xA5");
    EXPECT_EQ(to_json_compact(s),
              "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9\xE6\x97\xA5\"");
}

// Plain runs are found eight bytes at a time: every byte that needs an escape is caught at
// every offset inside and around a word, next to plain ASCII and multi-byte characters.
TEST(JsonWriter, EscapesAtEveryOffset) {
    const std::string special[] = {"\"", "\\", "\n", "\x01", "\x1f", std::string(1, '\0')};
    const std::string escaped[] = {"\\\"", "\\\\", "\\n", "\\u0001", "\\u001f", "\\u0000"};
    for (const std::string& filler : {std::string("a"), std::string("\xE6\x97\xA5")}) {
        for (std::size_t k = 0; k < std::size(special); ++k) {
            for (std::size_t before = 0; before < 18; ++before) {
                std::string plain_before, plain_after;
                for (std::size_t i = 0; i < before; ++i) plain_before += filler;
                for (std::size_t i = 0; i < 17 - before; ++i) plain_after += filler;
                std::string out;
                append_json_string(out, plain_before + special[k] + plain_after);
                EXPECT_EQ(out, '"' + plain_before + escaped[k] + plain_after + '"')
                    << k << " after " << before;
            }
        }
    }
    // Bytes that only look close to the special ones stay as they are.
    const std::string near = "\x20\x21\x23\x5b\x5d\x7f\x80\xa2\xdc\xff !#[]~ABCDEFGH";
    std::string out;
    append_json_string(out, near);
    EXPECT_EQ(out, '"' + near + '"');
}

TEST(JsonWriter, PrettyAndCompactLayout) {
    Json v = Json::object();
    v["version"] = "1.0.0";
    v["empty_array"] = Json::array();
    v["empty_object"] = Json::object();
    v["list"] = Json::array({1, Json::object({{"d", nullptr}}), -3, 1.0});
    EXPECT_EQ(
        to_json_compact(v),
        R"({"version":"1.0.0","empty_array":[],"empty_object":{},"list":[1,{"d":null},-3,1.0]})");
    // Two-space indent, empty containers on the key's line, no final line break.
    EXPECT_EQ(to_json_pretty(v),
              "{\n"
              "  \"version\": \"1.0.0\",\n"
              "  \"empty_array\": [],\n"
              "  \"empty_object\": {},\n"
              "  \"list\": [\n"
              "    1,\n"
              "    {\n"
              "      \"d\": null\n"
              "    },\n"
              "    -3,\n"
              "    1.0\n"
              "  ]\n"
              "}");
}

TEST(JsonWriter, RecordsKeepDeclarationOrderAndDynamicValuesSortedOrder) {
    // A record built field by field is written in that order ...
    Json record = Json::object();
    record["name"] = "x";
    record["createdAt"] = "t";
    // ... while a dynamic value read from text comes out sorted.
    record["settings"] = *parse_json(R"({"zoom":1.0,"scrollY":0,"scrollX":0})");
    EXPECT_EQ(to_json_compact(record),
              R"({"name":"x","createdAt":"t","settings":{"scrollX":0,"scrollY":0,"zoom":1.0}})");
    // A dynamic value built by hand is sorted before it is written.
    Json built = Json::object();
    built["b"] = 1;
    built["a"] = Json::object({{"y", 1}, {"x", 2}});
    sort_keys(built);
    EXPECT_EQ(to_json_compact(built), R"({"a":{"x":2,"y":1},"b":1})");
}

TEST(JsonWriter, SortKeysOrdersEveryObjectByKeyBytes) {
    Json built = Json::object();
    for (const char* key : {"z", "\u00e9", "B", "a", "aa", ""}) built[key] = 1;
    built["a"] = Json::array({Json{{"y", 1}, {"x", Json{{"k2", 2}, {"k1", 1}}}}});
    sort_keys(built);
    EXPECT_EQ(to_json_compact(built),
              "{\"\":1,\"B\":1,\"a\":[{\"x\":{\"k1\":1,\"k2\":2},\"y\":1}],\"aa\":1,\"z\":1,"
              "\"\u00e9\":1}");
    // Still an object that finds its members by key.
    EXPECT_EQ(built["aa"], 1);
    EXPECT_EQ(built.size(), 6u);
}

TEST(JsonWriter, RoundTripKeepsEverything) {
    std::string text = R"({"a":[true,false,null,-1,18446744073709551615,0.5,"\u0000é"],"b":{}})";
    auto v = parse_json(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(to_json_compact(*v),
              R"({"a":[true,false,null,-1,18446744073709551615,0.5,"\u0000é"],"b":{}})");
}

}  // namespace
}  // namespace tovali
