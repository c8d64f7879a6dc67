#include <gtest/gtest.h>

#include "commands/project.h"

namespace tovali::commands {
namespace {

const std::string kMeta = R"({"name":"n","createdAt":"c","modifiedAt":"m"})";

std::string read_failure(const std::string& text) {
    JsonError error;
    if (project_from_text(text, &error)) return "no failure";
    return error.message;
}

// Each row pins a failure text of a project file and where reading stopped.
TEST(ProjectReader, FailureTextsAndPositions) {
    struct Row {
        std::string text;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"", "EOF while parsing a value at line 1 column 0"},
        // A byte-order mark cannot begin a value.
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        // A scalar where the document belongs: reported after the scalar.
        {"5", "invalid type: integer `5`, expected struct TovaliProject at line 1 column 1"},
        {R"("x")", "invalid type: string \"x\", expected struct TovaliProject at line 1 column 3"},
        {R"({"version":2,"metadata":)" + kMeta + "}",
         "invalid type: integer `2`, expected a string at line 1 column 12"},
        {R"({"version":"1","metadata":"x"})",
         "invalid type: string \"x\", expected struct ProjectMetadata at line 1 column 29"},
        // A missing field is reported after the closing brace; with two missing, the first
        // in declaration order.
        {R"({"version":"1","metadata":{"name":"n"},"workspace":{},"settings":{}})",
         "missing field `createdAt` at line 1 column 38"},
        {R"({"workspace":{},"metadata":)" + kMeta + "}",
         "missing field `version` at line 1 column 73"},
        // A repeated field fails right after its key, before the colon (blanks skipped).
        {R"({"version":"1","metadata":{"name":"a","name":"b"}})",
         "duplicate field `name` at line 1 column 44"},
        {R"({"version":"1","metadata":{"name":"a","name" :"b"}})",
         "duplicate field `name` at line 1 column 45"},
        // Tags: null is refused after it is read; an object before its brace.
        {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","tags":null}})",
         "invalid type: null, expected a sequence at line 1 column 82"},
        {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","tags":{}}})",
         "invalid type: map, expected a sequence at line 1 column 78"},
        {R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m","tags":["a",2]}})",
         "invalid type: integer `2`, expected a string at line 1 column 84"},
        // Positional form: too short after the bracket, too long at the extra value.
        {R"({"version":"1","metadata":["n",null,"c","m"],"workspace":{},"settings":{}})",
         "invalid length 4, expected struct ProjectMetadata with 6 elements at line 1 column 44"},
        {R"(["1",)" + kMeta + ",{}]",
         "invalid length 3, expected struct TovaliProject with 4 elements at line 1 column 54"},
        {R"(["1",)" + kMeta + ",{},{},5]", "trailing characters at line 1 column 58"},
        {R"(["1",)" + kMeta + ",{},{},]", "trailing comma at line 1 column 58"},
        // Malformed objects carry the JSON reader's own texts.
        {R"({"version":"1")", "EOF while parsing an object at line 1 column 14"},
        {R"({"version":"1",})", "trailing comma at line 1 column 16"},
        {R"({"version":"1" "metadata")", "expected `,` or `}` at line 1 column 16"},
        {R"({"version":"1",5:1})", "key must be a string at line 1 column 16"},
        // Only whitespace may follow the document.
        {R"({"version":"1","metadata":)" + kMeta + R"(,"workspace":{},"settings":{}} x)",
         "trailing characters at line 1 column 103"},
        // Lines count from 1 and columns restart after each line feed.
        {"{\n  \"version\": \"1.0.0\",\n  \"metadata\": {\n    \"name\": 5,",
         "invalid type: integer `5`, expected a string at line 4 column 13"},
    };
    for (const Row& row : rows) EXPECT_EQ(read_failure(row.text), row.message) << row.text;
}

TEST(ProjectReader, AcceptsUnknownKeysOddVersionsAndAFinalLineBreak) {
    const std::string text = R"({"version":"","unknown":[{"deep":[1]}],"metadata":)" + kMeta +
                             R"(,"workspace":null,"settings":0})" + "\r\n";
    JsonError error;
    auto project = project_from_text(text, &error);
    ASSERT_TRUE(project) << error.message;
    EXPECT_EQ(project->version, "");
    EXPECT_TRUE(project->workspace.is_null());
    // Unknown keys may also repeat; only recognised ones are refused twice.
    EXPECT_TRUE(project_from_text(R"({"x":1,"x":2,"version":"v","metadata":)" + kMeta +
                                  R"(,"workspace":1,"settings":2})"));
}

// The workspace of a long block chain nests deeper than 127 levels; 512 are read (the
// document's own object counting as the first) and the 513th fails.
TEST(ProjectReader, NestingLimit) {
    const std::string prefix = R"({"version":"1","metadata":)" + kMeta + R"(,"workspace":)";
    auto nested = [&](int levels) {
        int inner = levels - 1;  // the document object is level 1
        return prefix + std::string(inner, '[') + std::string(inner, ']') + R"(,"settings":{}})";
    };
    EXPECT_EQ(read_failure(nested(512)), "no failure");
    // Position: the bracket that opens level 513 is the 512th of the workspace.
    EXPECT_EQ(read_failure(nested(513)),
              "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 512));
}

}  // namespace
}  // namespace tovali::commands
