/*
 * Checks what an export writes and what it reports. The text builders take the time as an
 * argument, so their output is compared character by character. The exporting functions then write
 * into a temporary folder and the files are read back and parsed. Failed writes must come back as
 * results carrying a message, not as exceptions.
 */
#include <gtest/gtest.h>

#include "commands/export_commands.h"
#include "project_fixtures.h"

namespace tovali::commands {
namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

// Fixed so that the expected texts can be written out in full; the exporting functions take no
// time, so their timestamp is only checked for its form.
const std::string kTime = "2024-05-06T07:08:09Z";

TEST(ExportCommands, PromptFileTexts) {
    struct Row {
        ExportFormat format;
        std::string content;
        std::string text;
    };
    // Only Markdown ends with a line feed of its own; the JSON text stops at its closing brace.
    const std::vector<Row> rows = {
        // Plain text adds nothing, not even a final line feed.
        {ExportFormat::txt, "", ""},
        {ExportFormat::txt, "a\nb", "a\nb"},
        {ExportFormat::md, "abc", "# Generated Prompt\n\nabc\n"},
        // Keys sorted (content first), quotes, backslashes and line feeds escaped,
        // Japanese written as it is.
        {ExportFormat::json, "say \"hi\"\\\n日本語",
         "{\n"
         "  \"content\": \"say \\\"hi\\\"\\\\\\n日本語\",\n"
         "  \"exportedAt\": \"2024-05-06T07:08:09Z\",\n"
         "  \"type\": \"prompt\",\n"
         "  \"version\": \"1.0.0\"\n"
         "}"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(prompt_export_text(row.content, row.format, kTime), row.text) << row.content;
    }
}

// Sorting goes by byte value at every depth, so "B" (0x42) comes before "a" (0x61) inside the
// workspace. Numbers keep their form: 1.0 does not become 1, nor 0 become 0.0.
TEST(ExportCommands, ProjectFileTextSortsEveryObject) {
    JsonError error;
    // The null description is read as absent and has no line in the expected text, while the
    // unknown-looking order of the input keys leaves no trace.
    auto project = project_from_text(
        R"({"version":"1.0.0","metadata":{"name":"n","description":null,"createdAt":"c",)"
        R"("modifiedAt":"m","author":"Ann","tags":["x"]},"workspace":{"a":{},"B":[]},)"
        R"("settings":{"zoom":1.0,"scrollX":0}})",
        &error);
    // Must hold before the project is dereferenced below; a parse error is printed with its
    // message.
    ASSERT_TRUE(project) << error.message;
    const std::string golden =
        "{\n"
        "  \"exportedAt\": \"2024-05-06T07:08:09Z\",\n"
        "  \"generatedPrompt\": \"\",\n"
        "  \"project\": {\n"
        "    \"metadata\": {\n"
        "      \"author\": \"Ann\",\n"
        "      \"createdAt\": \"c\",\n"
        "      \"modifiedAt\": \"m\",\n"
        "      \"name\": \"n\",\n"
        "      \"tags\": [\n"
        "        \"x\"\n"
        "      ]\n"
        "    },\n"
        "    \"settings\": {\n"
        "      \"scrollX\": 0,\n"
        "      \"zoom\": 1.0\n"
        "    },\n"
        "    \"version\": \"1.0.0\",\n"
        "    \"workspace\": {\n"
        "      \"B\": [],\n"
        "      \"a\": {}\n"
        "    }\n"
        "  },\n"
        "  \"type\": \"project_export\",\n"
        "  \"version\": \"1.0.0\"\n"
        "}";
    EXPECT_EQ(project_export_text(*project, "", kTime), golden);
}

TEST(ExportCommands, WritesToThePathAsReceived) {
    TempFolder folder;
    // Another extension than the format's is kept; an existing file is replaced entirely.
    const std::string path = folder.file("prompt.txt");
    // Longer than the new text, so any old bytes left behind it would make the parse below fail.
    write_bytes(path, std::string(1000, 'o'));
    // The format argument alone decides the content: JSON goes into a file named .txt.
    ExportResult result = export_prompt(path, "abc", ExportFormat::json);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.path, path);
    EXPECT_EQ(result.message, "Export successful");
    auto written = parse_json(read_bytes(path));
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)["content"], "abc");
    EXPECT_TRUE(
        testing_support::is_whole_second_timestamp((*written)["exportedAt"].get<std::string>()));

    // A default project is enough, because only the prompt beside it is checked.
    ExportResult project = export_project(folder.file("p.json"), TovaliProject{}, "prompt");
    EXPECT_TRUE(project.success);
    EXPECT_EQ(project.message, "Project export successful");
    EXPECT_EQ((*parse_json(read_bytes(folder.file("p.json"))))["generatedPrompt"], "prompt");
}

TEST(ExportCommands, WriteFailuresAreResultsWithoutPath) {
    TempFolder folder;
    // A folder already holds the target name, so the write fails although its parent exists and
    // can be written.
    std::filesystem::create_directory(folder.file("dir.md"));
    struct Row {
        std::string name;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"missing/prompt.md", "Failed to write file: No such file or directory (os error 2)"},
        {"dir.md", "Failed to write file: Is a directory (os error 21)"},
    };
    for (const Row& row : rows) {
        // Both exporters must give the same message for the same failure, so each row runs through
        // the two of them.
        for (ExportResult result : {export_prompt(folder.file(row.name), "x", ExportFormat::md),
                                    export_project(folder.file(row.name), TovaliProject{}, "x")}) {
            EXPECT_FALSE(result.success) << row.name;
            EXPECT_FALSE(result.path) << row.name;
            EXPECT_EQ(result.message, row.message);
            // The page tests `success`; an absent path is written as null, not left out.
            EXPECT_EQ(to_json_compact(to_json(result)),
                      R"({"success":false,"path":null,"message":")" + row.message + "\"}");
        }
    }
    // The failed writes left nothing behind: no folder "missing" was created and no temporary file
    // remains.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"dir.md"});
}

}  // namespace
}  // namespace tovali::commands
