/*
 * Sends commands to the dispatcher by name, with their arguments as JSON text, and checks the
 * reply: an ok flag and a body holding either the JSON answer or the failure text. The tests cover
 * the stages of a call, from reading the arguments to running the command and answering, for file
 * commands on another thread than the caller's. Dialogs are played by a scripted platform: a test
 * sets answers and confirm_answer before the call, then reads what was asked from asked and
 * confirms. These records grow during a test, so later counts include earlier calls.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/app_state.h"
#include "commands/project.h"
#include "dispatch_fixtures.h"
#include "main/dispatcher.h"
#include "main/worker_pool.h"
#include "project_fixtures.h"

namespace tovali {
namespace {

using testing_support::read_bytes;
using testing_support::ScriptedPlatform;
using testing_support::TempFolder;

// GoogleTest builds a new fixture for each test, so files and recorded questions do not carry
// over. context holds the addresses of state, platform and workers, and so is declared after them.
// Members are destroyed in reverse order, so the pool goes before the platform and the state.
class ProjectDispatchTest : public testing::Test {
  protected:
    // Waits for the reply, so a test can look at files and recorded questions as soon as this
    // returns.
    Reply call(const std::string& name, const std::string& args) {
        return testing_support::dispatch_and_wait(context, name, args);
    }

    // Must stay in exactly the form load_project answers with: CommandsAnswerTheCommandForm
    // compares the two texts, so member order and the null settings count.
    std::string project_json(const Json& workspace = Json::object()) {
        Json project = {{"version", "1.0.0"},
                        {"metadata", {{"name", "n"}, {"createdAt", "c"}, {"modifiedAt", "m"}}},
                        {"workspace", workspace},
                        {"settings", nullptr}};
        return to_json_compact(project);
    }

    commands::AppState state = commands::make_app_state();
    ScriptedPlatform platform;
    WorkerPool workers{2};
    DispatchContext context{&state, &platform, &workers};
    TempFolder folder;
};

// These calls fail while their arguments are read, and the text names both the argument and the
// command. An absent key and a null one fail differently: the first as a missing required key, the
// second as an invalid type.
TEST_F(ProjectDispatchTest, ArgumentFailures) {
    const std::string meta_without_name = R"({"createdAt":"c","modifiedAt":"m"})";
    struct Row {
        std::string name, args, failure;
    };
    // A format may be a string or a map with one variant name as key and null as value. The rows
    // break each part in turn: "pdf" is not a variant, null is neither string nor map, {"md":1}
    // has a good name but a value that is not null, and {"md":null,"txt":null} has one key too
    // many.
    const std::vector<Row> rows = {
        {"save_project", R"({"path":"x.tovali"})",
         "invalid args `project` for command `save_project`: command save_project missing "
         "required key project"},
        // A record argument fails with the value reader's text, without position.
        {"save_project",
         R"({"path":"x.tovali","project":{"version":"1","metadata":)" + meta_without_name +
             R"(,"workspace":{},"settings":{}}})",
         "invalid args `project` for command `save_project`: missing field `name`"},
        {"update_project_timestamp", R"({"project":null})",
         "invalid args `project` for command `update_project_timestamp`: invalid type: null, "
         "expected struct TovaliProject"},
        // The first argument in table order is reported: `path` before `prompt`.
        {"export_project", R"({"project":)" + project_json() + "}",
         "invalid args `path` for command `export_project`: command export_project missing "
         "required key path"},
        // Formats: exactly the three lower-case wire names.
        {"export_prompt", R"({"path":"p","content":"c","format":"pdf"})",
         "invalid args `format` for command `export_prompt`: unknown variant `pdf`, expected "
         "one of `txt`, `md`, `json`"},
        {"export_prompt", R"({"path":"p","content":"c","format":"TXT"})",
         "invalid args `format` for command `export_prompt`: unknown variant `TXT`, expected "
         "one of `txt`, `md`, `json`"},
        {"export_prompt", R"({"path":"p","content":"c","format":null})",
         "invalid args `format` for command `export_prompt`: invalid type: null, expected "
         "string or map"},
        {"export_prompt", R"({"path":"p","content":"c","format":{"md":1}})",
         "invalid args `format` for command `export_prompt`: invalid type: integer `1`, "
         "expected unit"},
        {"export_prompt", R"({"path":"p","content":"c","format":{"md":null,"txt":null}})",
         "invalid args `format` for command `export_prompt`: invalid value: map, expected map "
         "with a single key"},
        {"show_export_dialog", R"({"defaultName":"d","format":"PDF"})",
         "invalid args `format` for command `show_export_dialog`: unknown variant `PDF`, "
         "expected one of `txt`, `md`, `json`"},
        {"show_save_dialog", R"({"defaultName":7})",
         "invalid args `defaultName` for command `show_save_dialog`: invalid type: integer "
         "`7`, expected a string"},
    };
    for (const Row& row : rows) {
        Reply reply = call(row.name, row.args);
        EXPECT_FALSE(reply.ok) << row.args;
        EXPECT_EQ(reply.body, row.failure);
    }
    // Nothing ran: no dialog was shown and no file written.
    EXPECT_TRUE(platform.asked.empty());
    EXPECT_TRUE(folder.names().empty());
}

// Every command that takes a path refuses one with a NUL before it tests or touches
// anything: the system would read "target.sh\0.tovali" as "target.sh".
TEST_F(ProjectDispatchTest, PathsWithANulAreRefusedBeforeAnything) {
    // Built by count, because a "\0" literal turned into a string would end at its first character
    // and come out empty.
    const std::string nul(1, '\0');
    // Holds a valid project, so a path cut off at the NUL would name a file that exists and
    // parses. The full path ends in .tovali, so the extension test alone would not stop the load.
    testing_support::write_bytes(folder.file("victim.json"), project_json());
    const Json project = *parse_json(project_json());
    struct Row {
        std::string name;
        Json args;
    };
    const std::vector<Row> rows = {
        {"save_project",
         {{"path", folder.file("target.sh") + nul + ".tovali"}, {"project", project}}},
        {"load_project", {{"path", folder.file("victim.json") + nul + ".tovali"}}},
        {"export_prompt",
         {{"path", folder.file("target.sh") + nul + ".md"}, {"content", "c"}, {"format", "md"}}},
        {"export_project",
         {{"path", folder.file("target.sh") + nul + ".json"},
          {"project", project},
          {"prompt", ""}}},
        {"scan_projects_folder", {{"folderPath", folder.path().string() + nul + "/elsewhere"}}},
    };
    for (const Row& row : rows) {
        Reply reply = call(row.name, to_json_compact(row.args));
        EXPECT_FALSE(reply.ok) << row.name;
        // Takes the first member as the path argument, so the path must stay first in each row and
        // Json must keep insertion order. With sorted keys, export_prompt would give "content"
        // here instead of "path".
        const std::string key = row.args.begin().key();
        EXPECT_EQ(reply.body, "invalid args `" + key + "` for command `" + row.name +
                                  "`: the path contains a NUL character");
    }
    // No target.sh has appeared, so nothing was written under the shortened name.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"victim.json"});
}

// Reading or writing a file (up to 64 MiB, or on a slow disk) takes its time: it never
// happens on the thread that called, which in the application is the window's.
TEST_F(ProjectDispatchTest, FileCommandsRunOffTheCallingThread) {
    const Json project = *parse_json(project_json());
    // The order matters: load_project reads the a.tovali that save_project wrote one step earlier.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"save_project", {{"path", folder.file("a.tovali")}, {"project", project}}},
        {"load_project", {{"path", folder.file("a.tovali")}}},
        {"export_prompt", {{"path", folder.file("p.txt")}, {"content", "c"}, {"format", "txt"}}},
        {"export_project", {{"path", folder.file("p.json")}, {"project", project}, {"prompt", ""}}},
    };
    for (const auto& [name, args] : calls) {
        // The promise is shared because it cannot be copied itself, while the callback holding it
        // may need to be. Sharing also keeps it alive until set_value has finished, even if the
        // loop has already moved on.
        auto answered_on = std::make_shared<std::promise<std::thread::id>>();
        auto future = answered_on->get_future();
        // Calls the dispatcher directly instead of through call(), which hands back the reply but
        // not the thread that delivered it.
        command_dispatcher(context, name, to_json_compact(args), [answered_on](Reply) {
            answered_on->set_value(std::this_thread::get_id());
        });
        // get() blocks until the command has answered, so the calls run one after another.
        EXPECT_NE(future.get(), std::this_thread::get_id()) << name;
    }
}

TEST_F(ProjectDispatchTest, CommandsAnswerTheCommandForm) {
    Reply created = call("create_new_project", R"({"name":"Untitled"})");
    ASSERT_TRUE(created.ok);
    // Both times are the same whole-second text.
    const std::string now = (*parse_json(created.body))["metadata"]["createdAt"];
    EXPECT_TRUE(testing_support::is_whole_second_timestamp(now));
    // The clock's value is not known in advance, so the expected text is built from the reply's
    // own createdAt. It matches only if modifiedAt is the same text.
    EXPECT_EQ(created.body,
              R"({"version":"1.0.0","metadata":{"name":"Untitled","createdAt":")" + now +
                  R"(","modifiedAt":")" + now +
                  R"("},"workspace":{},"settings":{"scrollX":0,"scrollY":0,"zoom":1.0}})");

    const std::string path = folder.file("a.tovali");
    Json args = {{"path", path}, {"project", *parse_json(project_json())}};
    Reply saved = call("save_project", to_json_compact(args));
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.body, "null");
    Reply loaded = call("load_project", to_json_compact(Json{{"path", path}}));
    ASSERT_TRUE(loaded.ok);
    // The project comes back byte for byte: null settings stay null and are not filled with the
    // defaults of a new project.
    EXPECT_EQ(loaded.body, project_json());

    // A failure text of the command fails the call unchanged.
    Reply missing = call("load_project", R"({"path":"/nonexistent/x.txt"})");
    EXPECT_FALSE(missing.ok);
    // The path is missing and also lacks the .tovali ending, and existence is tested first. The
    // text has no "invalid args" prefix because the arguments were fine and the command itself
    // failed.
    EXPECT_EQ(missing.body, "File not found: /nonexistent/x.txt");

    Reply exported = call(
        "export_prompt",
        to_json_compact(Json{{"path", folder.file("p.md")}, {"content", "abc"}, {"format", "md"}}));
    EXPECT_EQ(exported.body, R"({"success":true,"path":")" + folder.file("p.md") +
                                 R"(","message":"Export successful"})");
    // The md format wraps the content: a heading and a blank line before "abc", a line break after
    // it.
    EXPECT_EQ(read_bytes(folder.file("p.md")), "# Generated Prompt\n\nabc\n");
}

// A 100-block chain nests deeper than 127 levels; it crosses the bridge, while a state
// nested beyond the reader's limit is refused before anything is written.
TEST_F(ProjectDispatchTest, DeepWorkspacesAndTheNestingLimit) {
    const std::string path = folder.file("long.tovali");
    Json args = {{"path", path},
                 {"project", *parse_json(project_json(testing_support::chain_workspace(100)))}};
    Reply saved = call("save_project", to_json_compact(args));
    EXPECT_TRUE(saved.ok) << saved.body;
    Reply loaded = call("load_project", to_json_compact(Json{{"path", path}}));
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(*parse_json(loaded.body), args["project"]);

    // The 600 brackets are never closed, so this text is also incomplete. The reply must still
    // name the recursion limit, which shows that reading stops at the limit and not at the end of
    // the text. The path comes first and is complete, yet no file may appear under it.
    const std::string too_deep = R"({"path":")" + folder.file("deep.json") +
                                 R"(","prompt":"","project":{"version":"1","workspace":)" +
                                 std::string(600, '[');
    Reply refused = call("export_project", too_deep);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.body.find("recursion limit exceeded"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.file("deep.json")));
}

TEST_F(ProjectDispatchTest, SaveDialog) {
    const std::string existing = folder.file("taken.tovali");
    testing_support::write_bytes(existing, "{}");
    struct Row {
        std::string default_name;
        std::optional<std::string> chosen;  // nullopt: cancelled
        std::string proposed;               // the name the dialog was given
        std::string answer;                 // the command's JSON answer
    };
    // Only the very end of the chosen path counts: "/d/notes.tovali.bak" contains the extension
    // but does not end in it, so it becomes "/d/notes.tovali.bak.tovali".
    const std::vector<Row> rows = {
        {"Untitled.tovali", std::nullopt, "Untitled.tovali", "null"},
        {"Untitled.tovali", "/d/Untitled.tovali", "Untitled.tovali", R"("/d/Untitled.tovali")"},
        // The extension is appended when missing, the chosen letter case kept.
        {"Untitled.tovali", "/d/Plan", "Untitled.tovali", R"("/d/Plan.tovali")"},
        {"Untitled.tovali", "/d/PLAN.TOVALI", "Untitled.tovali", R"("/d/PLAN.TOVALI")"},
        {"Untitled.tovali", "/d/notes.tovali.bak", "Untitled.tovali",
         R"("/d/notes.tovali.bak.tovali")"},
        // A proposed name without the extension gets it, so that the dialog's own
        // overwrite question is about the file that is written; an empty one stays empty.
        {"Essay", "/d/Essay.tovali", "Essay.tovali", R"("/d/Essay.tovali")"},
        {"", "/d/x.tovali", "", R"("/d/x.tovali")"},
    };
    for (const Row& row : rows) {
        platform.answers = {row.chosen};
        Reply reply =
            call("show_save_dialog", to_json_compact(Json{{"defaultName", row.default_name}}));
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.body, row.answer) << row.default_name;
        // A recorded question reads kind, title, proposed name, filter label and filter extension,
        // joined by "|".
        EXPECT_EQ(platform.asked.back(),
                  "save|Save Project|" + row.proposed + "|Tovali Project|tovali");
    }
    // "/d/Plan" did get an ending, but an appended name leads to a question only if that file
    // already exists.
    EXPECT_TRUE(platform.confirms.empty());

    // Appending names an existing file the dialog did not ask about: the user is asked,
    // and a refusal answers like a cancel.
    platform.answers = {folder.file("taken")};
    platform.confirm_answer = false;
    // The chosen "taken" becomes "taken.tovali", the file written at the start of the test, so the
    // replace question comes up and is refused.
    EXPECT_EQ(call("show_save_dialog", R"({"defaultName":"n.tovali"})").body, "null");
    // Must stop the test on a mismatch, since the next check reads element 0.
    ASSERT_EQ(platform.confirms.size(), 1u);
    EXPECT_EQ(platform.confirms[0],
              "Replace File|A file named \"taken.tovali\" already exists. Do you want to "
              "replace it?");
    platform.answers = {folder.file("taken")};
    platform.confirm_answer = true;
    EXPECT_EQ(call("show_save_dialog", R"({"defaultName":"n.tovali"})").body,
              "\"" + existing + "\"");
    // The name the user confirmed in the dialog needs no second question.
    platform.answers = {existing};
    EXPECT_EQ(call("show_save_dialog", R"({"defaultName":"n.tovali"})").body,
              "\"" + existing + "\"");
    // One question was refused and one accepted; the third call, with the full name chosen in the
    // dialog, added none.
    EXPECT_EQ(platform.confirms.size(), 2u);
}

TEST_F(ProjectDispatchTest, OpenDialog) {
    // The answers are used up in order: the first call gets the path, the second the cancel.
    platform.answers = {"/d/notes.txt", std::nullopt};
    // Any chosen path unchanged, whatever its extension.
    EXPECT_EQ(call("show_open_dialog", "{}").body, R"("/d/notes.txt")");
    // The field for the proposed name is empty, as an open dialog has none.
    EXPECT_EQ(platform.asked.back(), "open|Open Project||Tovali Project|tovali");
    EXPECT_EQ(call("show_open_dialog", "{}").body, "null");
}

TEST_F(ProjectDispatchTest, FolderDialog) {
    platform.answers = {"/home/u/projects", std::nullopt};
    EXPECT_EQ(call("show_folder_dialog", "{}").body, R"("/home/u/projects")");
    // A folder question carries no filter, so the record ends after the empty name field.
    EXPECT_EQ(platform.asked.back(), "folder|Select Folder to Scan|");
    EXPECT_EQ(call("show_folder_dialog", "{}").body, "null");
}

TEST_F(ProjectDispatchTest, ScanProjectsFolder) {
    testing_support::write_bytes(folder.file("a.tovali"), project_json());
    Reply found =
        call("scan_projects_folder", to_json_compact(Json{{"folderPath", folder.path().string()}}));
    EXPECT_TRUE(found.ok);
    // An entry spells out what the file lacks, a null description and an empty tag list, whereas a
    // saved project file leaves such members out.
    EXPECT_EQ(found.body, R"([{"path":")" + folder.file("a.tovali") +
                              R"(","name":"n","description":null,"tags":[],"modifiedAt":"m"}])");

    Reply missing = call("scan_projects_folder", R"({"folderPath":"/no/such/folder"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body, "Folder not found: /no/such/folder");

    Reply without = call("scan_projects_folder", "{}");
    EXPECT_EQ(without.body,
              "invalid args `folderPath` for command `scan_projects_folder`: command "
              "scan_projects_folder missing required key folderPath");
}

TEST_F(ProjectDispatchTest, ExportDialog) {
    struct Row {
        std::string format;
        std::optional<std::string> chosen;
        std::string asked;
        std::string answer;
    };
    // The default name "prompt-2024" gets the ending of the chosen format before the dialog opens.
    // The answer follows the same rule: with txt, "/d/a.md" has a foreign ending and becomes
    // "/d/a.md.txt".
    const std::vector<Row> rows = {
        {"md", "/d/prompt", "save|Export|prompt-2024.md|Markdown Files|md", R"("/d/prompt.md")"},
        {"md", "/d/PROMPT.MD", "save|Export|prompt-2024.md|Markdown Files|md", R"("/d/PROMPT.MD")"},
        {"txt", "/d/a.md", "save|Export|prompt-2024.txt|Text Files|txt", R"("/d/a.md.txt")"},
        {"json", std::nullopt, "save|Export|prompt-2024.json|JSON Files|json", "null"},
    };
    for (const Row& row : rows) {
        platform.answers = {row.chosen};
        Reply reply =
            call("show_export_dialog",
                 to_json_compact(Json{{"defaultName", "prompt-2024"}, {"format", row.format}}));
        EXPECT_EQ(reply.body, row.answer) << row.format;
        EXPECT_EQ(platform.asked.back(), row.asked);
    }
    // The reader's other spelling of a variant, a map of its name to null, is the same.
    platform.answers = {"/d/a"};
    EXPECT_EQ(call("show_export_dialog", R"({"defaultName":"x","format":{"md":null}})").body,
              R"("/d/a.md")");

    // The appended name exists: asked, refused, answered as a cancel.
    testing_support::write_bytes(folder.file("out.json"), "{}");
    platform.answers = {folder.file("out")};
    platform.confirm_answer = false;
    EXPECT_EQ(call("show_export_dialog", R"({"defaultName":"x","format":"json"})").body, "null");
    // This is the only question of the whole test, so the rows above and the map spelling asked
    // none.
    EXPECT_EQ(platform.confirms.size(), 1u);
}

}  // namespace
}  // namespace tovali
