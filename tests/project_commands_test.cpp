/*
 * Calls the project commands directly as C++ functions and checks their exact results and error
 * texts. New and updated projects are compared in memory, while loading and saving use real files
 * in a temporary folder. load_project answers with a project or an error text, save_project with
 * an error text or nothing, so the tables use an empty text to mean success. The round-trip tests
 * stop if the save fails, since the load reads the file just written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/project_commands.h"
#include "project_fixtures.h"

namespace tovali::commands {
namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

// The times are the plain texts "c" and "m": loading takes them as they are and demands no date
// format.
const std::string kValidFile =
    R"({"version":"1.0.0","metadata":{"name":"Plan","createdAt":"c","modifiedAt":"m"},)"
    R"("workspace":{},"settings":{}})";

TEST(ProjectCommands, CreateNewProject) {
    TovaliProject project = create_new_project("");
    EXPECT_EQ(project.version, "1.0.0");
    EXPECT_EQ(project.metadata.name, "");  // an empty name is kept
    EXPECT_EQ(project.metadata.created_at, project.metadata.modified_at);
    EXPECT_TRUE(testing_support::is_whole_second_timestamp(project.metadata.created_at));
    EXPECT_EQ(to_json_compact(project.workspace), "{}");
    EXPECT_EQ(to_json_compact(project.settings), R"({"scrollX":0,"scrollY":0,"zoom":1.0})");
}

// Starts from values a new project would not have (version 0.9, a null author, a zoom of 2.0), so
// that anything reset along the way shows up in the comparison.
TEST(ProjectCommands, UpdateTimestampChangesOnlyModifiedAt) {
    JsonError error;
    auto project = project_from_text(
        R"({"version":"0.9","metadata":{"name":"n","createdAt":"2020-01-01T00:00:00.123Z",)"
        R"("modifiedAt":"2020-01-01T00:00:00.456Z","author":null},"workspace":{"a":[1]},)"
        R"("settings":{"zoom":2.0}})",
        &error);
    ASSERT_TRUE(project) << error.message;
    TovaliProject updated = update_project_timestamp(*project);
    EXPECT_TRUE(testing_support::is_whole_second_timestamp(updated.metadata.modified_at));
    // With the old time put back the two documents must be equal, so modifiedAt is the only member
    // that may differ. The old value ends in .456Z, which a whole-second time cannot, so a time
    // left unchanged does not pass either.
    updated.metadata.modified_at = project->metadata.modified_at;
    EXPECT_EQ(to_json(updated), to_json(*project));
}

TEST(ProjectCommands, LoadProjectChecksInOrder) {
    TempFolder folder;
    write_bytes(folder.file("PLAN.TOVALI"), kValidFile);
    write_bytes(folder.file("notes.txt"), kValidFile);
    std::filesystem::create_directory(folder.file("folder.tovali"));
    // E9 opens a three-byte sequence in UTF-8, but a quote follows it, so decoding fails before
    // the parser sees the text.
    write_bytes(folder.file("latin1.tovali"), "{\"version\":\"caf\xE9\"}");
    write_bytes(folder.file("empty.tovali"), "");
    // The byte order mark is valid UTF-8, so decoding accepts it and the parser stops at column 1.
    write_bytes(folder.file("bom.tovali"), "\xEF\xBB\xBF" + kValidFile);
    std::filesystem::create_symlink(folder.file("gone.tovali"), folder.file("dangling.tovali"));
    // A relative target is resolved from the link's own folder, so this link points at itself.
    std::filesystem::create_symlink("loop.tovali", folder.file("loop.tovali"));
    ::mkfifo(folder.file("fifo.tovali").c_str(), 0644);
    // /dev/zero has no end: code that read it until end of file would not return.
    std::filesystem::create_symlink("/dev/zero", folder.file("zero.tovali"));

    struct Row {
        std::string name;
        std::string error;  // empty: loads; "{path}" stands for the path as given
    };
    // Together the rows fix the order of the checks: existence, extension, kind of file, UTF-8,
    // JSON. For example, folder.tovali exists and has the right ending, so it fails only at the
    // reading step.
    const std::vector<Row> rows = {
        // The extension test is case-insensitive and the file is opened by its own name.
        {"PLAN.TOVALI", ""},
        // Existence is tested before the extension.
        {"missing.txt", "File not found: {path}"},
        {"missing.tovali", "File not found: {path}"},
        {"dangling.tovali", "File not found: {path}"},
        {"notes.txt", "File must have .tovali extension"},
        {"folder.tovali", "Failed to read file: Is a directory (os error 21)"},
        {"latin1.tovali", "Failed to read file: stream did not contain valid UTF-8"},
        {"empty.tovali",
         "Failed to parse project file: EOF while parsing a value at line 1 column 0"},
        {"bom.tovali", "Failed to parse project file: expected value at line 1 column 1"},
        // A link loop is not a missing file.
        {"loop.tovali", "Failed to read file: Too many levels of symbolic links (os error 40)"},
        // Neither blocks nor grows: refused before reading.
        {"fifo.tovali", "Failed to read file: it is a named pipe (FIFO), not a regular file"},
        {"zero.tovali", "Failed to read file: it is a character device, not a regular file"},
    };
    for (const Row& row : rows) {
        std::string path = folder.file(row.name);
        LoadedProject loaded = load_project(path);
        std::string expected = row.error;
        if (auto at = expected.find("{path}"); at != std::string::npos) {
            // The temporary folder's path is known only at run time, so it is put in here; 6 is
            // the length of "{path}".
            expected.replace(at, 6, path);
        }
        EXPECT_EQ(loaded.error, expected) << row.name;
        // Exactly one of the two results is set: a project on success, an error text on failure.
        EXPECT_EQ(loaded.project.has_value(), row.error.empty()) << row.name;
    }
    EXPECT_EQ(load_project(folder.file("PLAN.TOVALI")).project->metadata.name, "Plan");
}

TEST(ProjectCommands, SaveProjectPathsAndExtensions) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder.tovali"));
    const TovaliProject project = create_new_project("n");
    struct Row {
        std::string name;
        std::string error;  // empty: saved
    };
    const std::vector<Row> rows = {
        {"plan.tovali", ""},
        // Upper-case and mixed-case endings pass; so does a bare ".tovali".
        {"PLAN2.ToVaLi", ""},
        {".tovali", ""},
        // The ending must be last: nothing is written.
        {"plan.tovali.bak", "File must have .tovali extension"},
        {"plan", "File must have .tovali extension"},
        // No folder is created.
        {"no-folder/plan.tovali", "Failed to write file: No such file or directory (os error 2)"},
        // A directory in the way is left alone.
        {"folder.tovali", "Failed to write file: Is a directory (os error 21)"},
    };
    // The rows share one folder whose content is checked after the loop, so a file left behind by
    // a failed row would appear in that list.
    for (const Row& row : rows) {
        auto error = save_project(folder.file(row.name), project);
        EXPECT_EQ(error.value_or(""), row.error) << row.name;
    }
    // Only the saved files and the untouched directory are there: no temporary files.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{".tovali", "PLAN2.ToVaLi", "folder.tovali",
                                                        "plan.tovali"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("folder.tovali")));
    EXPECT_EQ(read_bytes(folder.file("plan.tovali")), project_file_text(project));
}

TEST(ProjectCommands, SaveThenLoadGivesTheSameDocument) {
    TempFolder folder;
    JsonError error;
    auto sent = project_from_json(
        *parse_json(R"({"metadata":{"name":"Essay plan","description":null,"author":"Ann",)"
                    R"("createdAt":"c","modifiedAt":"2024-01-01T00:00:00.000Z","tags":[]},)"
                    R"("version":"1.0.0","workspace":{"b":1,"a":2},"settings":{"zoom":1.5,)"
                    R"("scrollY":-20,"scrollX":3},"unknown":1})"),
        &error);
    ASSERT_TRUE(sent) << error.message;
    const std::string path = folder.file("Essay plan.tovali");
    // A returned value is an error text, so the test goes on only with an empty optional. Saving
    // does not stamp a new time: modifiedAt comes back below as it was sent.
    ASSERT_FALSE(save_project(path, *sent));
    LoadedProject loaded = load_project(path);
    ASSERT_TRUE(loaded.project) << loaded.error;
    // Null texts, the empty tag list and the unknown key are gone; members are sorted.
    EXPECT_EQ(to_json_compact(to_json(*loaded.project)),
              R"({"version":"1.0.0","metadata":{"name":"Essay plan","createdAt":"c",)"
              R"("modifiedAt":"2024-01-01T00:00:00.000Z","author":"Ann"},)"
              R"("workspace":{"a":2,"b":1},"settings":{"scrollX":3,"scrollY":-20,"zoom":1.5}})");
}

TEST(ProjectCommands, HundredBlockWorkspaceIsSavedAndLoaded) {
    TempFolder folder;
    TovaliProject project = create_new_project("Long chain");
    project.workspace = testing_support::chain_workspace(100);
    const std::string path = folder.file("long.tovali");
    ASSERT_FALSE(save_project(path, project));
    LoadedProject loaded = load_project(path);
    ASSERT_TRUE(loaded.project) << loaded.error;
    EXPECT_EQ(loaded.project->workspace, project.workspace);
    // The 100th block is really there, 99 "next" links down.
    const Json* block = &loaded.project->workspace["blocks"]["blocks"][0];
    // From the first block, 99 steps lead to the hundredth. The equality check alone would also
    // hold if the chain had been built too short, so the walk proves its length.
    for (int i = 0; i < 99; ++i) block = &(*block)["next"]["block"];
    EXPECT_EQ((*block)["fields"]["TEXT"], "word 99");
}

}  // namespace
}  // namespace tovali::commands
