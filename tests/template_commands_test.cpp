/*
 * Exports and imports template files in a temporary folder and compares the exact bytes, results
 * and error texts. The command functions are called directly first: the round trip through the
 * file, the extension rule, the failures of writing and reading, and the two file dialogs. The
 * last test sends the same commands through the dispatcher with a worker pool, where arguments and
 * answers travel as JSON text. Dialogs are played by a scripted platform: a test sets its answers
 * before a call and afterwards reads what was asked and confirmed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "commands/app_state.h"
#include "commands/template_commands.h"
#include "dispatch_fixtures.h"
#include "io/file_io.h"
#include "main/dispatcher.h"
#include "main/worker_pool.h"
#include "project_fixtures.h"

namespace tovali::commands {
namespace {

using testing_support::read_bytes;
using testing_support::ScriptedPlatform;
using testing_support::TempFolder;
using testing_support::write_bytes;

// The content as the page builds it: its own member order, not the file's.
Json page_content() {
    // The text mixes non-ASCII characters, quotes and a backslash, so the file form must escape
    // the last two and leave the others as plain UTF-8. The nested `next` block shows that sorting
    // reaches objects at every depth, and its empty `inputs` must stay "{}" on one line.
    Json blocks = {
        {"type", "tovali_noun"},
        {"id", "a1"},
        {"fields", {{"TEXT", "報告書 \"q\" \\"}}},
        {"next",
         {{"block", {{"type", "tovali_particle_wo"}, {"id", "a2"}, {"inputs", Json::object()}}}}}};
    // The symbol in the name lies outside the 16-bit range of Unicode; a writer that escapes
    // non-ASCII text would turn it into a surrogate pair and miss the golden bytes.
    Json tpl = {{"name", "Résumé 📄"},
                {"description", ""},
                {"color", 0},
                {"icon", "document"},
                {"category", "default"},
                {"blocks", blocks},
                {"blockCount", 2},
                {"previewText", "報告書 \"q\" \\"}};
    return {{"type", "tovali-template"},
            {"version", "1.0.0"},
            {"exportedAt", "2024-05-06T07:08:09.123Z"},
            {"exportedFrom", "Tovali Xel v1.2.0"},
            {"template", tpl}};
}

// Every object's members in byte order, two-space indent, text as it is, no final newline.
const char* const kGolden = R"({
  "exportedAt": "2024-05-06T07:08:09.123Z",
  "exportedFrom": "Tovali Xel v1.2.0",
  "template": {
    "blockCount": 2,
    "blocks": {
      "fields": {
        "TEXT": "報告書 \"q\" \\"
      },
      "id": "a1",
      "next": {
        "block": {
          "id": "a2",
          "inputs": {},
          "type": "tovali_particle_wo"
        }
      },
      "type": "tovali_noun"
    },
    "category": "default",
    "color": 0,
    "description": "",
    "icon": "document",
    "name": "Résumé 📄",
    "previewText": "報告書 \"q\" \\"
  },
  "type": "tovali-template",
  "version": "1.0.0"
})";

// The file name is non-ASCII as well, so the path has to pass through export, import and the
// folder listing without being changed.
TEST(TemplateCommands, ExportWritesTheFileFormAndImportReadsItBackUnchanged) {
    TempFolder folder;
    const std::string path = folder.file("résumé.tovali-template");
    ExportResult result = export_template(path, page_content());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.path, path);
    EXPECT_EQ(result.message, "Template export successful");
    EXPECT_EQ(read_bytes(path), kGolden);

    ImportedTemplate imported = import_template(path);
    ASSERT_TRUE(imported.content) << imported.error;
    // The imported content has its members in sorted order while page_content() keeps the page's
    // order. The compact text shows member order, so the expected value is sorted before the two
    // are compared.
    Json expected = page_content();
    sort_keys(expected);
    EXPECT_EQ(to_json_compact(*imported.content), to_json_compact(expected));
    // Writing what was read gives the same bytes again.
    ASSERT_TRUE(export_template(path, *imported.content).success);
    EXPECT_EQ(read_bytes(path), kGolden);
    // The template is the only name left after two exports to the same path: writing leaves no
    // temporary or backup file beside it.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"résumé.tovali-template"});
}

// Export does not look for the `type` field that import insists on: an array is written here,
// while ImportFailureTexts shows an array being refused on reading. Members are still sorted, so
// "b" then "a" comes out as "a" then "b".
TEST(TemplateCommands, AnyValueIsWrittenAsItIs) {
    TempFolder folder;
    const std::string path = folder.file("x.tovali-template");
    struct Row {
        Json value;
        std::string text;
    };
    const std::vector<Row> rows = {
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        {Json("text"), "\"text\""},
        {Json{{"b", 1}, {"a", Json::array({2, nullptr})}},
         "{\n  \"a\": [\n    2,\n    null\n  ],\n  \"b\": 1\n}"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(export_template(path, row.value).success);
        EXPECT_EQ(read_bytes(path), row.text);
    }
}

TEST(TemplateCommands, ExtensionRule) {
    TempFolder folder;
    struct Row {
        std::string name;
        bool accepted;
    };
    // The rule concerns the end of the name. A file called just ".tovali-template" passes,
    // although std::filesystem's extension() is empty for such a name, and "a.tovali-template.bak"
    // fails because the extension is not last.
    const std::vector<Row> rows = {
        {"a.tovali-template", true},
        {"A.TOVALI-TEMPLATE", true},  // letter case is ignored
        {"a.Tovali-Template", true},
        {".tovali-template", true},  // exactly the 16 bytes of the extension
        {"a.json", false},
        {"a.tovali", false},
        {"a.tovali-templat", false},
        {"a.tovali-template.bak", false},
        {"a.tovali_template", false},
    };
    for (const Row& row : rows) {
        const std::string path = folder.file(row.name);
        EXPECT_EQ(has_template_extension(path), row.accepted) << row.name;
        ExportResult result = export_template(path, Json::object());
        EXPECT_EQ(result.success, row.accepted) << row.name;
        // A refused export must not have touched the disk, so the path does not exist afterwards.
        // Import then still reports the extension and not a missing file.
        if (!row.accepted) {
            EXPECT_EQ(result.path, std::nullopt);
            EXPECT_EQ(result.message, "File must have .tovali-template extension");
            EXPECT_FALSE(std::filesystem::exists(path)) << row.name;
            EXPECT_EQ(import_template(path).error, "File must have .tovali-template extension");
        }
    }
}

TEST(TemplateCommands, ExportWriteFailureLeavesTheOldFile) {
    TempFolder folder;
    // Export does not create missing parent folders: "none" is absent, so the write fails with the
    // system's error 2 and no path is reported.
    ExportResult missing_folder =
        export_template(folder.file("none/x.tovali-template"), Json::object());
    EXPECT_FALSE(missing_folder.success);
    EXPECT_EQ(missing_folder.path, std::nullopt);
    EXPECT_EQ(missing_folder.message,
              "Failed to write file: No such file or directory (os error 2)");

    // A directory in the way: refused, and the directory stays as it was.
    const std::string taken = folder.file("taken.tovali-template");
    std::filesystem::create_directory(taken);
    // The file inside tells the original directory from an empty one made in its place, which a
    // check of the name alone would accept.
    write_bytes(taken + "/inside", "kept");
    ExportResult over_directory = export_template(taken, Json::object());
    EXPECT_FALSE(over_directory.success);
    // rfind with position 0 can match only at the start, so this is a prefix test. The system's
    // part of the message is left open here, unlike the missing folder's text above.
    EXPECT_EQ(over_directory.message.rfind("Failed to write file: ", 0), 0u)
        << over_directory.message;
    EXPECT_EQ(read_bytes(taken + "/inside"), "kept");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken.tovali-template"});
}

TEST(TemplateCommands, ImportFailureTexts) {
    TempFolder folder;
    // Writes a file and returns its path, so a row below can create its input where it names it.
    // These calls run while `rows` is being built, before the first import.
    auto file = [&](const std::string& name, const std::string& bytes) {
        write_bytes(folder.file(name), bytes);
        return folder.file(name);
    };
    std::filesystem::create_directory(folder.file("dir.tovali-template"));
    ASSERT_EQ(::mkfifo(folder.file("fifo.tovali-template").c_str(), 0600), 0);
    // The link points to its own name, relative to the folder it lies in, so following it never
    // reaches a file and the system gives up with error 40.
    std::filesystem::create_symlink("loop.tovali-template", folder.file("loop.tovali-template"));
    // A valid template grown past the limit by trailing space: only its size refuses it.
    const std::string valid = R"({"type":"tovali-template","template":{}})";
    // `valid` has 40 bytes and the limit is 4194304, so 4194265 spaces bring the file to 4194305
    // bytes, one over the limit and the number in the expected message.
    const std::string over = valid + std::string(kMaxSmallFileBytes + 1 - valid.size(), ' ');
    // Megabytes of one array cost the reader gigabytes: refused by the size, never parsed.
    ASSERT_EQ(::truncate(file("zeros.tovali-template", "[0").c_str(), 5 << 20), 0);
    // One text covers every way the type can be wrong: absent, not a string, another word, or a
    // document that is no object at all. Unlike the file extension, the value is compared with its
    // letter case, so "TOVALI-TEMPLATE" is refused.
    const std::string type_text = "Invalid template file format: missing or incorrect type field";
    struct Row {
        std::string path;
        std::string error;
    };
    const std::vector<Row> rows = {
        {folder.file("absent.tovali-template"),
         "File not found: " + folder.file("absent.tovali-template")},
        // The extension is tested before existence.
        {folder.file("absent.json"), "File must have .tovali-template extension"},
        {folder.file("dir.tovali-template"), "Failed to read file: Is a directory (os error 21)"},
        // A loop of links is there, just not readable: it is no missing file.
        {folder.file("loop.tovali-template"),
         "Failed to read file: Too many levels of symbolic links (os error 40)"},
        {file("over.tovali-template", over),
         "Failed to read file: the file is larger than 4 MiB (4194305 bytes)"},
        {folder.file("zeros.tovali-template"),
         "Failed to read file: the file is larger than 4 MiB (5242880 bytes)"},
        // Only regular files are read; a FIFO would otherwise wait for a writer for ever.
        {folder.file("fifo.tovali-template"),
         "Failed to read file: it is a named pipe (FIFO), not a regular file"},
        {file("latin1.tovali-template", "{\"type\":\"caf\xe9\"}"),
         "Failed to read file: stream did not contain valid UTF-8"},
        {file("empty.tovali-template", ""),
         "Failed to parse template file: EOF while parsing a value at line 1 column 0"},
        {file("cut.tovali-template", "{\n  \"type\": \"tovali-template\"\n"),
         "Failed to parse template file: EOF while parsing an object at line 3 column 0"},
        {file("word.tovali-template", R"({"type":"template","template":{}})"), type_text},
        {file("untyped.tovali-template", R"({"template":{}})"), type_text},
        {file("number-type.tovali-template", R"({"type":1,"template":{}})"), type_text},
        {file("upper.tovali-template", R"({"type":"TOVALI-TEMPLATE","template":{}})"), type_text},
        {file("array.tovali-template", R"([{"type":"tovali-template"}])"), type_text},
        {file("number.tovali-template", "7"), type_text},
        {file("text.tovali-template", R"("tovali-template")"), type_text},
        {file("no-template.tovali-template", R"({"type":"tovali-template"})"),
         "Invalid template file format: missing template data"},
    };
    for (const Row& row : rows) {
        ImportedTemplate imported = import_template(row.path);
        EXPECT_FALSE(imported.content) << row.path;
        EXPECT_EQ(imported.error, row.error) << row.path;
    }

    // A file of the limit's size is read and parsed.
    const std::string at_limit = valid + std::string(kMaxSmallFileBytes - valid.size(), '\n');
    ImportedTemplate largest = import_template(file("limit.tovali-template", at_limit));
    ASSERT_TRUE(largest.content) << largest.error;
    EXPECT_EQ(to_json_compact(*largest.content), R"({"template":{},"type":"tovali-template"})");

    // A null template passes: the page refuses it.
    ImportedTemplate null_template = import_template(
        file("null.tovali-template", R"({"type":"tovali-template","template":null,"x":[1]})"));
    // What counts is that the `template` key is present, not its value. The unknown member "x" is
    // kept, and the members come back sorted although the file starts with `type`.
    ASSERT_TRUE(null_template.content) << null_template.error;
    EXPECT_EQ(to_json_compact(*null_template.content),
              R"({"template":null,"type":"tovali-template","x":[1]})");
}

TEST(TemplateCommands, ExportDialog) {
    TempFolder folder;
    ScriptedPlatform platform;
    // The platform's record of one dialog: kind, title, suggested file name, filter name and
    // filter extension, joined by bars. The command is given "My_plan" and suggests it with the
    // extension added.
    const std::string asked =
        "save|Export Template|My_plan.tovali-template|Tovali Template|tovali-template";
    struct Row {
        std::optional<std::string> chosen;
        std::optional<std::string> answer;
    };
    // The first row is a cancelled dialog, which gives no path. An extension of another kind is
    // not replaced: "plan.json" becomes "plan.json.tovali-template".
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt},
        {"/d/plan.tovali-template", "/d/plan.tovali-template"},
        // Appended when missing, the chosen letter case kept; a differing case stays.
        {"/d/Plan", "/d/Plan.tovali-template"},
        {"/d/PLAN.TOVALI-TEMPLATE", "/d/PLAN.TOVALI-TEMPLATE"},
        {"/d/plan.json", "/d/plan.json.tovali-template"},
    };
    for (const Row& row : rows) {
        platform.answers = {row.chosen};
        EXPECT_EQ(show_template_export_dialog(platform, "My_plan"), row.answer);
        EXPECT_EQ(platform.asked.back(), asked);
    }
    // No extra question came up. Names that already had the extension were settled in the dialog
    // itself, and the names completed by the command belong to no existing file.
    EXPECT_TRUE(platform.confirms.empty());

    // Appending names a file the dialog did not ask about: asked, and a refusal is a cancel.
    write_bytes(folder.file("taken.tovali-template"), "{}");
    // The dialog returns "taken", but the file that would be overwritten is
    // "taken.tovali-template". confirm_answer has not been set yet and counts as a refusal, so the
    // result is the same as for a cancelled dialog.
    platform.answers = {folder.file("taken")};
    EXPECT_EQ(show_template_export_dialog(platform, "x"), std::nullopt);
    ASSERT_EQ(platform.confirms.size(), 1u);
    EXPECT_EQ(platform.confirms[0],
              "Replace File|A file named \"taken.tovali-template\" already exists. Do you want "
              "to replace it?");
    // The same choice with the question answered yes: now the completed path is returned. The
    // existing file is only asked about here; writing is left to export_template.
    platform.confirm_answer = true;
    platform.answers = {folder.file("taken")};
    EXPECT_EQ(show_template_export_dialog(platform, "x"), folder.file("taken.tovali-template"));
}

TEST(TemplateCommands, ImportDialog) {
    ScriptedPlatform platform;
    // The dialog hands back whatever was chosen, even a name without the extension; the refusal
    // comes from import_template when that path is read.
    platform.answers = {"/d/notes.txt"};
    EXPECT_EQ(show_template_import_dialog(platform), "/d/notes.txt");
    EXPECT_EQ(platform.asked.back(), "open|Import Template||Tovali Template|tovali-template");
    platform.answers = {std::nullopt};
    EXPECT_EQ(show_template_import_dialog(platform), std::nullopt);
}

// Through the dispatcher, as the page calls them: the bridge's reader sorts what the page
// sent, the answers are the command forms, and argument failures run nothing.
TEST(TemplateCommands, CalledThroughTheDispatcher) {
    TempFolder folder;
    AppState state = make_app_state();
    ScriptedPlatform platform;
    // Declared after the state and the platform, so it is destroyed before them and no worker task
    // can outlive what it uses.
    WorkerPool workers{1};
    DispatchContext context{&state, &platform, &workers};
    // Turns the dispatcher's callback into a plain return value. The lambda refers to locals of
    // this call, so the wait below must not end before the answer has come. Failed arguments also
    // arrive as a Reply, with `ok` false, and do not change the dispatcher's return value.
    auto call = [&](const std::string& name, const Json& args) {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Reply> reply;
        EXPECT_TRUE(command_dispatcher(context, name, to_json_compact(args), [&](Reply r) {
            std::lock_guard lock(mutex);
            reply = std::move(r);
            // Notified while the lock is still held: otherwise the waiting thread could see the
            // reply, return and destroy `done` before this call has finished with it.
            done.notify_all();
        }));
        std::unique_lock lock(mutex);
        // The predicate covers an answer that arrives before the wait begins, whose notification
        // would otherwise be lost.
        done.wait(lock, [&] { return reply.has_value(); });
        return *reply;
    };

    platform.answers = {folder.file("Plan")};
    Reply chosen = call("show_template_export_dialog", {{"defaultName", "Plan"}});
    // The answer is a JSON string, hence the quotes around the path. Plain joining is enough as
    // long as the temporary folder's path holds nothing that JSON must escape.
    EXPECT_EQ(chosen.body, "\"" + folder.file("Plan.tovali-template") + "\"");
    const std::string path = folder.file("Plan.tovali-template");
    Reply exported = call("export_template", {{"path", path}, {"template", page_content()}});
    EXPECT_EQ(exported.body, R"({"success":true,"path":")" + path +
                                 R"(","message":"Template export successful"})");
    EXPECT_EQ(read_bytes(path), kGolden);
    // A refused export is still a successful call: `ok` is true and the refusal is in the body's
    // `success` field. The failing import further down instead answers with `ok` false and the
    // bare error text, not JSON.
    Reply refused = call("export_template", {{"path", "/d/x.json"}, {"template", 1}});
    EXPECT_TRUE(refused.ok);
    EXPECT_EQ(
        refused.body,
        R"({"success":false,"path":null,"message":"File must have .tovali-template extension"})");

    platform.answers = {path};
    EXPECT_EQ(call("show_template_import_dialog", Json::object()).body, "\"" + path + "\"");
    Reply imported = call("import_template", {{"path", path}});
    ASSERT_TRUE(imported.ok) << imported.body;
    // The reply is the template content itself, without a wrapper. Parsed and printed with
    // indentation it equals the file's bytes, so member order and text survive the way to the
    // page.
    EXPECT_EQ(to_json_pretty(*parse_json(imported.body)), kGolden);
    Reply missing = call("import_template", {{"path", "/nonexistent/a.tovali-template"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body, "File not found: /nonexistent/a.tovali-template");

    struct Row {
        std::string name;
        Json args;
        std::string failure;
    };
    // The first row names a valid path and lacks only the template, so a command that ran in spite
    // of it would leave a file behind. The null path shows that a wrong type has its own text,
    // different from that of a missing key.
    const std::vector<Row> rows = {
        {"export_template",
         {{"path", folder.file("a.tovali-template")}},
         "invalid args `template` for command `export_template`: command export_template "
         "missing required key template"},
        {"export_template",
         {{"template", Json::object()}},
         "invalid args `path` for command `export_template`: command export_template missing "
         "required key path"},
        {"import_template",
         {{"path", nullptr}},
         "invalid args `path` for command `import_template`: invalid type: null, expected a "
         "string"},
        {"show_template_export_dialog", Json::object(),
         "invalid args `defaultName` for command `show_template_export_dialog`: command "
         "show_template_export_dialog missing required key defaultName"},
    };
    const std::size_t dialogs = platform.asked.size();
    for (const Row& row : rows) {
        Reply reply = call(row.name, row.args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.body, row.failure);
    }
    // Neither a new dialog nor a new file: each failure above was answered before its command did
    // any work.
    EXPECT_EQ(platform.asked.size(), dialogs);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Plan.tovali-template"});
}

}  // namespace
}  // namespace tovali::commands
