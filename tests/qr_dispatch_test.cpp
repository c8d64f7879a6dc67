// The QR commands as the page calls them: argument failures, results as JSON, and the two
// file dialogs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "commands/app_state.h"
#include "dispatch_fixtures.h"
#include "main/worker_pool.h"
#include "modules/qr_share/png_image.h"
#include "project_fixtures.h"
#include "qr_fixtures.h"

namespace tovali {
namespace {

using testing_support::ScriptedPlatform;
using testing_support::TempFolder;

class QrDispatchTest : public testing_support::DispatchTest {
  protected:
    TempFolder folder;
};

TEST_F(QrDispatchTest, ArgumentFailures) {
    struct Row {
        std::string name, args, failure;
    };
    const std::vector<Row> rows = {
        // Read in the order name, workspaceState, locale (, path).
        {"generate_qr_code", R"({"workspaceState":"{}"})",
         "invalid args `name` for command `generate_qr_code`: command generate_qr_code missing "
         "required key name"},
        {"generate_qr_code", R"({"name":"n","workspaceState":{},"locale":"ja"})",
         "invalid args `workspaceState` for command `generate_qr_code`: invalid type: map, "
         "expected a string"},
        {"generate_qr_code", R"({"name":"n","workspaceState":"{}","locale":null})",
         "invalid args `locale` for command `generate_qr_code`: invalid type: null, expected a "
         "string"},
        {"save_qr_code", R"({"name":"n","workspaceState":"{}","locale":"ja"})",
         "invalid args `path` for command `save_qr_code`: command save_qr_code missing required "
         "key path"},
        {"decode_qr_code", R"({"path":7})",
         "invalid args `path` for command `decode_qr_code`: invalid type: integer `7`, expected "
         "a string"},
        // A path the system would read only up to its NUL names another file: refused first.
        {"save_qr_code",
         R"({"name":"n","workspaceState":"{}","locale":"ja","path":"target.sh\u0000.png"})",
         "invalid args `path` for command `save_qr_code`: the path contains a NUL character"},
        {"decode_qr_code", R"({"path":"victim.json\u0000.png"})",
         "invalid args `path` for command `decode_qr_code`: the path contains a NUL character"},
        {"show_qr_save_dialog", "{}",
         "invalid args `defaultName` for command `show_qr_save_dialog`: command "
         "show_qr_save_dialog missing required key defaultName"},
    };
    for (const Row& row : rows) {
        Reply reply = call(row.name, row.args);
        EXPECT_FALSE(reply.ok) << row.name;
        EXPECT_EQ(reply.body, row.failure);
    }
}

// The commands' own failures come back inside their results, never as failed calls.
TEST_F(QrDispatchTest, ResultsAsJson) {
    const std::string path = folder.file("work.png");
    // {"v":2,"name":"n","ws":"{}","locale":"ja"} deflates to 39 bytes.
    Reply saved =
        call("save_qr_code",
             R"({"name":"n","workspaceState":"{}","locale":"ja","path":")" + path + "\"}");
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.body, R"({"success":true,"dataSize":39})");

    Reply shown = call("generate_qr_code", R"({"name":"n","workspaceState":"{}","locale":"ja"})");
    ASSERT_TRUE(shown.ok);
    std::optional<Json> value = parse_json(shown.body);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 3u);
    EXPECT_EQ((*value)["success"], true);
    EXPECT_EQ((*value)["dataSize"], 39);
    EXPECT_TRUE(
        (*value)["imageData"].get<std::string>().starts_with("data:image/png;base64,iVBOR"));

    EXPECT_EQ(call("decode_qr_code", R"({"path":")" + path + "\"}").body,
              R"({"success":true,"data":{"v":2,"name":"n","ws":"{}","locale":"ja"}})");
    EXPECT_EQ(
        call("decode_qr_code", R"({"path":"/no/such.png"})").body,
        R"x({"success":false,"error":"Failed to open image: No such file or directory (os error 2)"})x");
    EXPECT_EQ(
        call("save_qr_code", R"({"name":"n","workspaceState":"{}","locale":"ja","path":"x.jpg"})")
            .body,
        R"({"success":false,"error":"Failed to save PNG: the file extension must be png or apng","dataSize":39})");
}

// A decode of a crafted picture holds nothing but its own thread: a project saved meanwhile
// answers before any decode does, and each decode ends with the budget's text, its search
// stopped within the processor time its limit allows.
TEST_F(QrDispatchTest, DecodesNeverHoldOtherCommands) {
    std::string error;
    const std::string marks = folder.file("marks.png");
    testing_support::write_bytes(
        marks,
        modules::qr_share::encode_png(testing_support::finder_mark_tiles(256), &error).value());

    // As many decodes as there are workers: on the workers' pool they would hold them all.
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Reply> decodes;
    const auto children = testing_support::cpu_time(RUSAGE_CHILDREN);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(command_dispatcher(context, "decode_qr_code", R"({"path":")" + marks + "\"}",
                                       [&](Reply reply) {
                                           std::lock_guard lock(mutex);
                                           decodes.push_back(std::move(reply));
                                           answered.notify_all();
                                       }));
    }
    const Reply project = call("create_new_project", R"({"name":"n"})");
    const std::string save_args =
        R"({"path":")" + folder.file("work.tovali") + R"(","project":)" + project.body + "}";
    EXPECT_EQ(call("save_project", save_args).body, "null");
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(decodes.empty()) << "the save waited for a decode";
    }

    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return decodes.size() == 2; });
    EXPECT_LT(testing_support::cpu_time(RUSAGE_CHILDREN) - children,
              2 * testing_support::search_cpu_limit(modules::qr_share::kDecodeBudget));
    for (const Reply& reply : decodes) {
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.body,
                  R"({"success":false,"error":"The picture could not be read in time"})");
    }
}

TEST_F(QrDispatchTest, SaveDialog) {
    struct Row {
        std::optional<std::string> chosen;  // nullopt: cancelled
        std::string answer;
    };
    const std::vector<Row> rows = {
        {std::nullopt, "null"},
        {"/d/My_Project.png", R"("/d/My_Project.png")"},
        // ".png" is appended when missing, after any other extension; letter case is kept.
        {"/d/qr", R"("/d/qr.png")"},
        {"/d/QR.PNG", R"("/d/QR.PNG")"},
        {"/d/photo.jpg", R"("/d/photo.jpg.png")"},
    };
    for (const Row& row : rows) {
        platform.answers = {row.chosen};
        Reply reply = call("show_qr_save_dialog", R"({"defaultName":"My_Project"})");
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.body, row.answer);
        EXPECT_EQ(platform.asked.back(), "save|Save QR Code|My_Project.png|PNG Images|png");
    }
    EXPECT_TRUE(platform.confirms.empty());

    // Appending names a file the dialog did not ask about: the user is asked first.
    testing_support::write_bytes(folder.file("taken.png"), "old");
    platform.answers = {folder.file("taken")};
    EXPECT_EQ(call("show_qr_save_dialog", R"({"defaultName":"x"})").body, "null");
    ASSERT_EQ(platform.confirms.size(), 1u);
    EXPECT_EQ(platform.confirms[0],
              "Replace File|A file named \"taken.png\" already exists. Do you want to replace it?");
    platform.answers = {folder.file("taken")};
    platform.confirm_answer = true;
    EXPECT_EQ(call("show_qr_save_dialog", R"({"defaultName":"x"})").body,
              "\"" + folder.file("taken.png") + "\"");
}

TEST_F(QrDispatchTest, OpenDialog) {
    platform.answers = {"/d/photo.jpg", std::nullopt};
    EXPECT_EQ(call("show_qr_open_dialog", "{}").body, R"("/d/photo.jpg")");
    EXPECT_EQ(platform.asked.back(), "open|Open QR Code Image||PNG Images|png");
    EXPECT_EQ(call("show_qr_open_dialog", "{}").body, "null");
}

}  // namespace
}  // namespace tovali
