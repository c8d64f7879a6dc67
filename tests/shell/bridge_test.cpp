// Routing of the page's calls through the bridge, with a fake window and fake dialogs.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main/worker_pool.h"
#include "platform/platform.h"

namespace tovali::shell {
namespace {

class FakeWindow : public WebViewWindow {
  public:
    void set_title(const std::string& title) override { title_ = title; }
    std::string title() const override { return title_; }
    Size inner_size() const override { return {1920, 1000}; }
    void navigate(const std::string&) override {}
    void run() override {}
    void quit() override {}

  private:
    std::string title_ = "A \"quoted\" title";
};

struct ShownDialog {
    std::string kind;
    std::string title;
    std::string message;
    MessageLevel level;
};

class FakePlatform : public Platform {
  public:
    bool answer = true;
    std::vector<ShownDialog> shown;

    std::optional<std::string> set_window_title(const std::string&) override { return {}; }
    bool confirm(const std::string& title, const std::string& message,
                 MessageLevel level) override {
        record({"confirm", title, message, level});
        return answer;
    }
    void message(const std::string& title, const std::string& message,
                 MessageLevel level) override {
        record({"message", title, message, level});
    }
    std::optional<std::string> save_file(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> open_file(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> pick_folder(const FileDialogOptions&) override { return {}; }

  private:
    void record(ShownDialog dialog) {
        std::lock_guard lock(mutex_);
        shown.push_back(std::move(dialog));
    }
    std::mutex mutex_;
};

// Collects the one answer of a call and counts how often it was answered.
struct Answer {
    std::promise<Reply> promise;
    std::atomic<int> count{0};

    Responder responder() {
        return [this](Reply reply) {
            if (count++ == 0) promise.set_value(std::move(reply));
        };
    }
};

class BridgeTest : public ::testing::Test {
  protected:
    Reply call(const std::string& command, const std::string& args,
               const std::string& frame = "tovali://app/index.html") {
        auto workers = std::make_unique<WorkerPool>(1);
        context_.workers = workers.get();
        Answer answer;
        std::future<Reply> reply = answer.promise.get_future();
        bridge_.handle(BridgeCall{command, args, frame}, answer.responder());
        Reply result = reply.get();
        workers.reset();  // every posted task has finished: no late second answer
        context_.workers = nullptr;
        EXPECT_EQ(answer.count, 1) << command;
        return result;
    }

    FakePlatform platform_;
    DispatchContext context_{nullptr, &platform_, nullptr};
    FakeWindow window_;
    Bridge bridge_{context_, window_, "Tovali Xel"};
};

struct RouteCase {
    const char* command;
    const char* args;
    const char* frame;  // the address of the frame that sent the call
    bool ok;
    const char* body;
};

TEST_F(BridgeTest, RoutesEachCallToItsAnswer) {
    const RouteCase cases[] = {
        // The program's own commands reach the dispatcher.
        {"greet", R"({"name":"A"})", "tovali://app/index.html", true,
         R"("Hello, A! Welcome to Tovali.")"},
        {"nope", "{}", "tovali://app/index.html", false, "Command nope not found"},
        // A page that is not ours gets nothing, the look-alike origin included.
        {"greet", R"({"name":"A"})", "https://example.invalid/", false,
         "Command greet not allowed by ACL"},
        {"greet", R"({"name":"A"})", "tovali://app.example/index.html", false,
         "Command greet not allowed by ACL"},
        // A frame inside our page is judged by its own address, not by the page's.
        {"greet", R"({"name":"A"})", "about:srcdoc", false, "Command greet not allowed by ACL"},
        {"greet", R"({"name":"A"})", "about:blank", false, "Command greet not allowed by ACL"},
        {"greet", R"({"name":"A"})", "blob:tovali://app/0b6d", false,
         "Command greet not allowed by ACL"},
        {"plugin:dialog|message", R"({"message":"m"})", "data:text/html,x", false,
         "Command plugin:dialog|message not allowed by ACL"},
        // Framework commands pass the window's permissions first.
        {"plugin:window|set_title", R"({"title":"x"})", "tovali://app/index.html", false,
         "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:app|version", "{}", "tovali://app/index.html", false,
         "Command plugin:app|version not implemented"},
        // The window reads answer as JSON, the title's quotes escaped.
        {"plugin:window|title", "{}", "tovali://app/index.html", true, R"("A \"quoted\" title")"},
        {"plugin:window|inner_size", "{}", "tovali://app/index.html", true,
         R"({"width":1920,"height":1000})"},
        // A dialog without its text fails before anything is shown.
        {"plugin:dialog|confirm", "{}", "tovali://app/index.html", false,
         "invalid args `message` for command `plugin:dialog|confirm`: "
         "command plugin:dialog|confirm missing required key message"},
        // Arguments that are not an object are malformed, as for the program's commands.
        {"plugin:dialog|message", R"("garbage")", "tovali://app/index.html", false,
         "invalid args for command `plugin:dialog|message`: invalid type: string "
         "\"garbage\", expected a map"},
    };
    for (const RouteCase& c : cases) {
        const Reply reply = call(c.command, c.args, c.frame);
        EXPECT_EQ(reply.ok, c.ok) << c.command << " from " << c.frame;
        EXPECT_EQ(reply.body, c.body) << c.command << " from " << c.frame;
    }
    EXPECT_TRUE(platform_.shown.empty());
}

TEST_F(BridgeTest, DialogCommandsAnswerFromTheNativeDialog) {
    struct Case {
        const char* command;
        const char* args;
        bool user_answer;
        const char* body;
        const char* kind;
        const char* title;
        MessageLevel level;
    };
    const Case cases[] = {
        // The page's confirm(): the product name as title, info level.
        {"plugin:dialog|confirm", R"({"message":"Go?"})", true, "true", "confirm", "Tovali Xel",
         MessageLevel::info},
        {"plugin:dialog|confirm", R"({"message":"Go?"})", false, "false", "confirm", "Tovali Xel",
         MessageLevel::info},
        {"plugin:dialog|ask", R"({"message":"Go?","title":"T","kind":"warning"})", false, "false",
         "confirm", "T", MessageLevel::warning},
        // The page's alert(): answered once the box is closed.
        {"plugin:dialog|message", R"({"message":"Go?","kind":"error"})", true, "null", "message",
         "Tovali Xel", MessageLevel::error},
    };
    for (const Case& c : cases) {
        platform_.answer = c.user_answer;
        platform_.shown.clear();
        const Reply reply = call(c.command, c.args);
        EXPECT_TRUE(reply.ok) << c.command;
        EXPECT_EQ(reply.body, c.body) << c.command;
        ASSERT_EQ(platform_.shown.size(), 1u) << c.command;
        EXPECT_EQ(platform_.shown[0].kind, c.kind);
        EXPECT_EQ(platform_.shown[0].title, c.title);
        EXPECT_EQ(platform_.shown[0].message, "Go?");
        EXPECT_EQ(platform_.shown[0].level, c.level);
    }
}

}  // namespace
}  // namespace tovali::shell
