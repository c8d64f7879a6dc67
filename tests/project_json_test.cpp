#include <gtest/gtest.h>

#include "commands/project.h"
#include "commands/project_commands.h"

namespace tovali::commands {
namespace {

TovaliProject read_text(const std::string& text) {
    JsonError error;
    auto project = project_from_text(text, &error);
    EXPECT_TRUE(project) << error.message;
    return project.value_or(TovaliProject{});
}

// The new document with its two times fixed, so that its bytes can be compared.
TovaliProject fixed_new_project() {
    TovaliProject project = create_new_project("Untitled");
    project.metadata.created_at = "2024-05-06T07:08:09Z";
    project.metadata.modified_at = "2024-05-06T07:08:09Z";
    return project;
}

TEST(ProjectJson, NewProjectFileFormIsTheFourteenLineLayout) {
    const std::string golden =
        "{\n"
        "  \"version\": \"1.0.0\",\n"
        "  \"metadata\": {\n"
        "    \"name\": \"Untitled\",\n"
        "    \"createdAt\": \"2024-05-06T07:08:09Z\",\n"
        "    \"modifiedAt\": \"2024-05-06T07:08:09Z\"\n"
        "  },\n"
        "  \"workspace\": {},\n"
        "  \"settings\": {\n"
        "    \"scrollX\": 0,\n"
        "    \"scrollY\": 0,\n"
        "    \"zoom\": 1.0\n"
        "  }\n"
        "}";
    EXPECT_EQ(project_file_text(fixed_new_project()), golden);
}

TEST(ProjectJson, CommandAndValueForms) {
    TovaliProject project = fixed_new_project();
    // Command form: declaration order, no blanks.
    EXPECT_EQ(to_json_compact(to_json(project)),
              R"({"version":"1.0.0","metadata":{"name":"Untitled","createdAt":)"
              R"("2024-05-06T07:08:09Z","modifiedAt":"2024-05-06T07:08:09Z"},)"
              R"("workspace":{},"settings":{"scrollX":0,"scrollY":0,"zoom":1.0}})");
    // Value form: every object's keys sorted.
    project.metadata.description = "d";
    project.metadata.author = "a";
    project.metadata.tags = {"z", "a"};
    EXPECT_EQ(to_json_compact(project_value(project)),
              R"({"metadata":{"author":"a","createdAt":"2024-05-06T07:08:09Z",)"
              R"("description":"d","modifiedAt":"2024-05-06T07:08:09Z","name":"Untitled",)"
              R"("tags":["z","a"]},"settings":{"scrollX":0,"scrollY":0,"zoom":1.0},)"
              R"("version":"1.0.0","workspace":{}})");
}

TEST(ProjectJson, AbsentAndEmptyFieldsAreLeftOutAndReadBackEqual) {
    // Null description and author and an empty tag list are not written; an unknown key
    // is dropped; a null workspace stays null.
    const std::string text =
        R"({"version":"","extra":{"x":[1,2]},"metadata":{"name":"n","description":null,)"
        R"("createdAt":"c","modifiedAt":"m","author":null,"tags":[]},"workspace":null,)"
        R"("settings":{"zoom":1.5,"scrollY":-20,"scrollX":3}})";
    TovaliProject project = read_text(text);
    const std::string written = to_json_compact(to_json(project));
    EXPECT_EQ(written, R"({"version":"","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},)"
                       R"("workspace":null,"settings":{"scrollX":3,"scrollY":-20,"zoom":1.5}})");
    // Reading what was written gives the same document and the same text.
    TovaliProject again = read_text(project_file_text(project));
    EXPECT_EQ(to_json_compact(to_json(again)), written);
    EXPECT_FALSE(again.metadata.description);
    EXPECT_FALSE(again.metadata.author);
    EXPECT_TRUE(again.metadata.tags.empty());
}

TEST(ProjectJson, NumbersKeyOrderAndStringsSurviveARoundTrip) {
    struct Row {
        std::string settings_in;   // the `settings` value as read
        std::string settings_out;  // as written (compact)
    };
    const std::vector<Row> rows = {
        // Members arrive in any order and are written in key (byte) order, upper case first.
        {R"({"b":1,"a":{"d":1,"c":2},"B":0})", R"({"B":0,"a":{"c":2,"d":1},"b":1})"},
        // A repeated key keeps its last value.
        {R"({"k":1,"k":2})", R"({"k":2})"},
        // Integers stay integers across the whole u64 and i64 ranges.
        {"[18446744073709551615,-9223372036854775808,0,-1]",
         "[18446744073709551615,-9223372036854775808,0,-1]"},
        // Beyond u64 a whole number becomes a float; -0 too.
        {"[18446744073709551616,-0]", "[1.8446744073709552e+19,-0.0]"},
        // Floats: shortest digits, a whole float keeps ".0", exponents outside the range.
        {"[1.0,0.1,1e16,9999999999999998.0,1.5e-7,0.00001,123.456e1]",
         "[1.0,0.1,1e+16,9999999999999998.0,1.5e-7,0.00001,1234.56]"},
        // Minimal escapes: solidus, U+007F and non-ASCII stay raw; \u escapes for control
        // characters come back lower case.
        {R"(["a\/b","\u007f","é日","\u001F\b\t"])", "[\"a/b\",\"\x7f\",\"é日\",\"\\u001f\\b\\t\"]"},
    };
    for (const Row& row : rows) {
        std::string text = R"({"version":"1","metadata":{"name":"n","createdAt":"c",)"
                           R"("modifiedAt":"m"},"workspace":{},"settings":)" +
                           row.settings_in + "}";
        TovaliProject project = read_text(text);
        EXPECT_EQ(to_json_compact(project.settings), row.settings_out) << row.settings_in;
        TovaliProject again = read_text(project_file_text(project));
        EXPECT_EQ(to_json_compact(again.settings), row.settings_out) << row.settings_in;
    }
}

TEST(ProjectJson, NamesAndTagsWithQuotesTabsAndAccentsAreEscapedAndReadBack) {
    TovaliProject project = fixed_new_project();
    project.metadata.name = "Plan \"B\"\tété";
    project.metadata.tags = {"a\\b", "日本"};
    const std::string text = project_file_text(project);
    EXPECT_NE(text.find(R"("name": "Plan \"B\"\tété")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"tags\": [\n      \"a\\\\b\",\n      \"日本\"\n    ]"), std::string::npos)
        << text;
    TovaliProject again = read_text(text);
    EXPECT_EQ(again.metadata.name, project.metadata.name);
    EXPECT_EQ(again.metadata.tags, project.metadata.tags);
}

TEST(ProjectJson, PositionalFormIsRead) {
    // Metadata with six values, or five leaving off tags; nulls read as absent.
    TovaliProject project =
        read_text(R"(["2.0",["n",null,"c","m","au",["t"]],{"b":1,"a":2},null])");
    EXPECT_EQ(project.version, "2.0");
    EXPECT_EQ(project.metadata.author, "au");
    EXPECT_FALSE(project.metadata.description);
    EXPECT_EQ(project.metadata.tags, std::vector<std::string>{"t"});
    EXPECT_EQ(to_json_compact(project.workspace), R"({"a":2,"b":1})");
    EXPECT_TRUE(project.settings.is_null());
    EXPECT_TRUE(read_text(R"(["1",["n","d","c","m",null],{},{}])").metadata.tags.empty());

    // The value reader takes the same form.
    JsonError error;
    auto from_value =
        project_from_json(*parse_json(R"(["1",["n","d","c","m",null],{},{}])"), &error);
    ASSERT_TRUE(from_value) << error.message;
    EXPECT_EQ(from_value->metadata.description, "d");
}

// The value reader (command arguments): same rules, no position.
TEST(ProjectJson, ValueReaderFailures) {
    const std::string meta = R"({"name":"n","createdAt":"c","modifiedAt":"m"})";
    struct Row {
        std::string value;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"null", "invalid type: null, expected struct TovaliProject"},
        {R"("p")", "invalid type: string \"p\", expected struct TovaliProject"},
        {"{}", "missing field `version`"},
        // Required fields are looked for in declaration order, not key order.
        {R"({"workspace":1,"version":"1"})", "missing field `metadata`"},
        {R"({"version":"1","metadata":{"createdAt":"c"},"workspace":1,"settings":1})",
         "missing field `name`"},
        // Both times missing: the first in declaration order is named.
        {R"({"version":"1","metadata":{"name":"n"},"workspace":1,"settings":1})",
         "missing field `createdAt`"},
        {R"({"version":"1","metadata":{"name":"n","createdAt":"c"},"workspace":1,"settings":1})",
         "missing field `modifiedAt`"},
        // Members are checked in key order (a parsed object is sorted): `metadata` first.
        {R"({"version":5,"metadata":3})",
         "invalid type: integer `3`, expected struct ProjectMetadata"},
        {R"({"version":1.5,"metadata":)" + meta + "}",
         "invalid type: floating point `1.5`, expected a string"},
        {R"({"version":"1","metadata":{"name":true,"createdAt":"c","modifiedAt":"m"}})",
         "invalid type: boolean `true`, expected a string"},
        // A null tag list is refused; a tag must be a string.
        {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","tags":null}})",
         "invalid type: null, expected a sequence"},
        {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","tags":[1]}})",
         "invalid type: integer `1`, expected a string"},
        {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","author":{}}})",
         "invalid type: map, expected a string"},
        // Positional form: too short names the record, too long says so.
        {"[]", "invalid length 0, expected struct TovaliProject with 4 elements"},
        {R"(["1",)" + meta + ",{}]",
         "invalid length 3, expected struct TovaliProject with 4 elements"},
        {R"(["1",)" + meta + ",{},{},{}]", "invalid length 5, expected fewer elements in array"},
        {R"(["1",["n",null,"c","m"],{},{}])",
         "invalid length 4, expected struct ProjectMetadata with 6 elements"},
        {R"(["1",["n",null,"c","m",null,[],7],{},{}])",
         "invalid length 7, expected fewer elements in array"},
        // A wrong value is reported before the array's length.
        {"[5]", "invalid type: integer `5`, expected a string"},
    };
    for (const Row& row : rows) {
        auto value = parse_json(row.value);
        ASSERT_TRUE(value) << row.value;
        JsonError error;
        EXPECT_FALSE(project_from_json(*value, &error)) << row.value;
        EXPECT_EQ(error.message, row.message) << row.value;
    }
}

}  // namespace
}  // namespace tovali::commands
