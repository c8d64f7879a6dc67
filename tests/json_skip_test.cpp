/*
 * Runs the same texts through JsonReader's skipping and through parse_json and requires identical
 * outcomes. Both helpers turn success into the same words, so accepted texts are compared just
 * like rejected ones.
 */
#include <gtest/gtest.h>

#include "json/json_reader.h"

namespace tovali {
namespace {

std::string skip_failure(std::string_view text) {
    try {
        JsonReader reader(text);
        reader.skip_value();
        // Skipping covers one value only; this call is what catches the extra brace in `{"a":1}}`.
        reader.expect_end();
        return "no failure";
    } catch (const JsonReadError& e) {
        return e.what();
    }
}

std::string read_failure(std::string_view text) {
    JsonError error;
    return parse_json(text, &error) ? "no failure" : error.message;
}

// Skipping checks what reading checks, with the same texts and positions, without building.
TEST(JsonSkip, FailsExactlyWhereReadingFails) {
    // No expected messages are listed: the rows prove agreement between the two ways, not the
    // wording itself.
    const std::vector<std::string> rows = {
        R"({"a":[1,2,{"b":null}],"c":"\u00e9"})",
        R"([1,2,])",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({1:2})",
        R"([1 2])",
        R"({"a":[})",
        R"({"a":"\ud800"})",
        "{\"a\":\"\xff\"}",
        R"([tru])",
        R"({"a":1}})",
        R"([1e999])",
        std::string(512, '[') + std::string(512, ']'),
        std::string(513, '[') + std::string(513, ']'),
        "",
        "   ",
        R"({"a":)",
    };
    for (const std::string& text : rows) {
        EXPECT_EQ(skip_failure(text), read_failure(text)) << text.substr(0, 40);
    }
}

}  // namespace
}  // namespace tovali
