/*
 * Runs commands by name and JSON argument text through the dispatcher and compares the exact
 * reply: an ok flag with a JSON body, or a failure text. The fixture ties the application state, a
 * scripted platform and a pool of four workers into one context. Its call helper blocks until the
 * reply has come, so a test may read what the platform recorded right afterwards. The concurrency
 * test dispatches directly instead, since it needs many calls in flight at once. The last two
 * tests leave the dispatcher out and read arguments straight from parsed JSON.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "commands/app_state.h"
#include "commands/edit_input.h"
#include "json/command_args.h"
#include "main/dispatcher.h"
#include "main/worker_pool.h"
#include "platform/platform.h"

namespace tovali {
namespace {

// Records what the commands asked of the window and answers from a script.
class RecordingPlatform : public Platform {
  public:
    // An empty result means the title was set; a text is the reason it was not, and the command
    // passes it on as its failure body.
    std::optional<std::string> set_window_title(const std::string& title) override {
        // Title commands may run on several workers at once, as in the test with 200 calls, so the
        // vector is only changed under the lock.
        std::lock_guard lock(mutex);
        titles.push_back(title);
        return title_error;
    }
    bool confirm(const std::string& title, const std::string& message,
                 MessageLevel level) override {
        std::lock_guard lock(mutex);
        // Title and message are joined with a bar so that one comparison checks both, as in
        // "|Discard?" for an empty title.
        confirms.push_back(title + "|" + message);
        last_level = level;
        return confirm_answer;
    }
    void message(const std::string&, const std::string&, MessageLevel) override {}
    std::optional<std::string> save_file(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> open_file(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> pick_folder(const FileDialogOptions&) override { return {}; }

    // Guards the records below while commands run. Tests read them without it once call has
    // returned, because the reply is handed over after the platform has been asked.
    std::mutex mutex;
    std::vector<std::string> titles;
    std::vector<std::string> confirms;
    std::optional<std::string> title_error;
    bool confirm_answer = true;
    // Starts at a level other than the warning the confirm command is expected to send, so the
    // check cannot pass on the initial value.
    MessageLevel last_level = MessageLevel::info;
};

// Dispatches and waits for the one answer, whether it comes now or from a worker.
class DispatcherTest : public testing::Test {
  protected:
    // The count tells one reply from none or several; known stays apart because an unknown name
    // gets no reply at all.
    struct Answer {
        bool known = false;
        Reply reply;
        int count = 0;
    };

    Answer call(const std::string& name, const std::string& args) {
        // Both blocks are shared with the callback, not kept on the stack: call can wake and
        // return while a worker is still leaving the callback, and the mutex and condition
        // variable must outlive that.
        auto answer = std::make_shared<Answer>();
        auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        answer->known = command_dispatcher(context, name, args, [answer, done](Reply r) {
            std::lock_guard lock(done->first);
            answer->reply = std::move(r);
            ++answer->count;
            done->second.notify_all();
        });
        // An unknown name never runs the callback, so waiting for it would block forever.
        if (answer->known) {
            std::unique_lock lock(done->first);
            // The predicate also covers a command that answered inside the dispatch call: the
            // count is already 1 and the wait returns at once, though the notification came before
            // it.
            done->second.wait(lock, [&] { return answer->count > 0; });
        }
        return *answer;
    }

    // Members are destroyed in reverse order, so the pool goes before the platform and the state
    // that its tasks use. The context comes last because it takes the addresses of the other
    // three.
    commands::AppState state = commands::make_app_state();
    RecordingPlatform platform;
    WorkerPool workers{4};
    DispatchContext context{&state, &platform, &workers};
};

TEST_F(DispatcherTest, NamesMatchExactly) {
    // Unknown names are not answered by the dispatcher; the caller says "not found".
    for (const char* name : {"Generate_prompt_from_text", "generate_prompt_from_text ",
                             "plugin:tovali|generate_prompt_from_text", "", "GREET"}) {
        // The arguments are valid for the real command, so only the name can cause the refusal: a
        // capital, a trailing space, a prefix or nothing at all.
        EXPECT_FALSE(call(name, R"({"input":"x"})").known) << name;
    }
    EXPECT_TRUE(call("generate_prompt_from_text", R"({"input":"x"})").known);
    EXPECT_EQ(command_not_found_text("nope"), "Command nope not found");
}

TEST_F(DispatcherTest, ArgumentFailureTexts) {
    struct Row {
        std::string name, args, failure;
    };
    const std::vector<Row> rows = {
        {"generate_prompt_from_text", "{}",
         "invalid args `input` for command `generate_prompt_from_text`: command "
         "generate_prompt_from_text missing required key input"},
        {"generate_prompt_from_text", R"({"input":null})",
         "invalid args `input` for command `generate_prompt_from_text`: invalid type: null, "
         "expected a string"},
        {"generate_raw_prompt_from_text", R"({"input":5})",
         "invalid args `input` for command `generate_raw_prompt_from_text`: invalid type: "
         "integer `5`, expected a string"},
        {"greet", R"({"name":["a"]})",
         "invalid args `name` for command `greet`: invalid type: sequence, expected a string"},
        {"greet", R"({"name":{"a":1}})",
         "invalid args `name` for command `greet`: invalid type: map, expected a string"},
        {"greet", R"({"name":true})",
         "invalid args `name` for command `greet`: invalid type: boolean `true`, expected a "
         "string"},
        {"greet", R"({"name":1.5})",
         "invalid args `name` for command `greet`: invalid type: floating point `1.5`, "
         "expected a string"},
        // Keys match exactly, case included.
        {"greet", R"({"Name":"x"})",
         "invalid args `name` for command `greet`: command greet missing required key name"},
        // The first argument in table order is reported, and nothing is shown.
        {"show_confirm_dialog", "{}",
         "invalid args `title` for command `show_confirm_dialog`: command show_confirm_dialog "
         "missing required key title"},
        {"show_confirm_dialog", R"({"title":"t"})",
         "invalid args `message` for command `show_confirm_dialog`: command "
         "show_confirm_dialog missing required key message"},
    };
    for (const auto& r : rows) {
        Answer a = call(r.name, r.args);
        ASSERT_TRUE(a.known);
        EXPECT_FALSE(a.reply.ok) << r.args;
        EXPECT_EQ(a.reply.body, r.failure);
        // A failed argument is answered through the same callback as a result, and just once.
        EXPECT_EQ(a.count, 1);
    }
    // Covers the row with a valid title too: all arguments are checked before the dialog is
    // opened.
    EXPECT_TRUE(platform.confirms.empty());
}

TEST_F(DispatcherTest, InjectedNamesSentAsKeysHaveNoEffect) {
    Answer a = call("greet", R"({"name":"Ann","state":1,"app":"x","window":null})");
    ASSERT_TRUE(a.reply.ok);
    // A successful body is JSON text, so the quotes around the greeting belong to it. The extra
    // keys neither replace what the dispatcher supplies nor cause an error.
    EXPECT_EQ(a.reply.body, R"("Hello, Ann! Welcome to Tovali.")");
}

TEST_F(DispatcherTest, MalformedArgumentTextFailsWithoutRunning) {
    // Two thousand open brackets nest deeper than the parser allows, so it stops with an error
    // instead of recursing further.
    Answer a = call("show_confirm_dialog", std::string(2000, '['));
    EXPECT_FALSE(a.reply.ok);
    EXPECT_NE(a.reply.body.find("recursion limit exceeded"), std::string::npos);
    EXPECT_TRUE(platform.confirms.empty());
}

// Arguments are an object of named values; anything else is malformed, also for a command
// whose arguments are all optional (it ran before as if given none).
TEST_F(DispatcherTest, ArgumentsThatAreNotAnObjectAreRefused) {
    struct Row {
        std::string args, found;
    };
    const std::vector<Row> rows = {
        {R"("garbage")", R"(string "garbage")"},
        {"[1]", "sequence"},
        {"null", "null"},
        {"5", "integer `5`"},
        {"true", "boolean `true`"},
    };
    for (const char* name : {"get_patterns", "greet", "show_confirm_dialog"}) {
        for (const Row& row : rows) {
            Answer a = call(name, row.args);
            EXPECT_FALSE(a.reply.ok) << name << " " << row.args;
            // This text names no argument, unlike the failures of single keys, because the check
            // comes before any key is looked up.
            EXPECT_EQ(a.reply.body, "invalid args for command `" + std::string(name) +
                                        "`: invalid type: " + row.found + ", expected a map");
        }
    }
    EXPECT_TRUE(platform.confirms.empty());
    // No argument text at all stands for an empty object.
    EXPECT_TRUE(call("get_patterns", "").reply.ok);
}

// The per-edit commands run on the window's thread; a text far beyond any chain of blocks
// (a megabyte took seconds and a gigabyte of memory) is refused at once.
TEST_F(DispatcherTest, PerEditInputIsBounded) {
    // The bound counts the bytes of the decoded input, not of the JSON around it: 524288 letters
    // pass although the whole argument text is longer, and one letter more is refused.
    const std::string at_bound(commands::kMaxEditInputBytes, 'a');
    const std::string over = at_bound + "a";
    for (const char* name : {"generate_prompt_from_text", "generate_raw_prompt_from_text",
                             "validate_dsl_sequence", "analyze_dsl_patterns"}) {
        Answer accepted = call(name, to_json_compact(Json{{"input", at_bound}, {"locale", "en"}}));
        EXPECT_TRUE(accepted.reply.ok) << name;
        Answer refused = call(name, to_json_compact(Json{{"input", over}, {"locale", "en"}}));
        EXPECT_FALSE(refused.reply.ok) << name;
        EXPECT_EQ(refused.reply.body, "invalid args `input` for command `" + std::string(name) +
                                          "`: the text is too long: 524289 bytes, at most 524288");
    }
}

TEST_F(DispatcherTest, AsynchronousCommandsAnswerOnceFromTheirTask) {
    Answer t = call("set_window_title", R"({"title":"Untitled * - Tovali Xel"})");
    EXPECT_TRUE(t.reply.ok);
    // A command without a result answers with JSON null, not with an empty body.
    EXPECT_EQ(t.reply.body, "null");
    EXPECT_EQ(t.count, 1);
    // Stops the test here if nothing was recorded, since the next line reads the first element.
    ASSERT_EQ(platform.titles.size(), 1u);
    EXPECT_EQ(platform.titles[0], "Untitled * - Tovali Xel");

    // An empty title is passed on as it is.
    EXPECT_TRUE(call("set_window_title", R"({"title":""})").reply.ok);
    EXPECT_EQ(platform.titles.back(), "");

    // Stays set for the rest of the test; the calls after the next one only open confirm dialogs,
    // which do not read it.
    platform.title_error = "the event loop is closed";
    Answer failed = call("set_window_title", R"({"title":"x"})");
    EXPECT_FALSE(failed.reply.ok);
    // A failure body is the bare text, without the JSON quotes a successful string has.
    EXPECT_EQ(failed.reply.body, "the event loop is closed");

    platform.confirm_answer = false;
    Answer c = call("show_confirm_dialog", R"({"title":"","message":"Discard?"})");
    // A refusal by the user is a successful call whose result is false, not a failure.
    EXPECT_EQ(c.reply.body, "false");
    EXPECT_EQ(platform.confirms.back(), "|Discard?");
    EXPECT_EQ(platform.last_level, MessageLevel::warning);
    platform.confirm_answer = true;
    EXPECT_EQ(call("show_confirm_dialog", R"({"title":"T","message":"M"})").reply.body, "true");
}

TEST_F(DispatcherTest, ManyConcurrentCallsAreEachAnsweredExactlyOnce) {
    std::atomic<int> answers{0};
    std::mutex m;
    std::condition_variable cv;
    const int calls = 200;
    for (int i = 0; i < calls; ++i) {
        // Odd turns take the command that answers from a task, even turns the per-edit one, so 100
        // of each kind overlap.
        const char* name = i % 2 ? "set_window_title" : "generate_prompt_from_text";
        const char* args = i % 2 ? R"({"title":"x"})" : R"({"input":"_N:a"})";
        command_dispatcher(context, name, args, [&](Reply) {
            // The dispatching loop must not hold this mutex: a command that answers inside the
            // dispatch call would lock it a second time on the same thread.
            std::lock_guard lock(m);
            ++answers;
            cv.notify_all();
        });
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return answers == calls; });
    // Released before the last check, which can read the count without the lock because it is
    // atomic.
    lock.unlock();
    EXPECT_EQ(answers, calls);
}

TEST(CommandArgs, SixteenBitIntegers) {
    Json args = *parse_json(
        R"({"ok":19750,"max":65535,"big":70000,"neg":-1,"str":"19750","frac":1.5,"nul":null})");
    CommandArgs a("send_project_to_peer", args);
    EXPECT_EQ(a.u16("ok"), 19750);
    // The largest value 16 bits hold, 2^16 - 1, is still accepted.
    EXPECT_EQ(a.u16("max"), 65535);
    // Returns the failure text, or a marker when the value was accepted, so that a mismatch prints
    // something readable.
    auto failure = [&](const char* key) {
        try {
            a.u16(key);
        } catch (const ArgumentError& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    const std::string prefix = "invalid args `";
    // A whole number outside 0 to 65535 is an invalid value; anything that is not a whole number
    // is an invalid type.
    EXPECT_EQ(failure("big"), prefix +
                                  "big` for command `send_project_to_peer`: invalid value: "
                                  "integer `70000`, expected u16");
    EXPECT_EQ(failure("neg"), prefix +
                                  "neg` for command `send_project_to_peer`: invalid value: "
                                  "integer `-1`, expected u16");
    // Digits in a string are not converted, although 19750 itself would fit.
    EXPECT_EQ(failure("str"), prefix +
                                  "str` for command `send_project_to_peer`: invalid type: "
                                  "string \"19750\", expected u16");
    EXPECT_EQ(failure("frac"), prefix +
                                   "frac` for command `send_project_to_peer`: invalid type: "
                                   "floating point `1.5`, expected u16");
    // For a required number null is a wrong type, while an absent key has its own text, checked
    // next.
    EXPECT_EQ(failure("nul"), prefix +
                                  "nul` for command `send_project_to_peer`: invalid type: "
                                  "null, expected u16");
    EXPECT_EQ(failure("gone"), prefix +
                                   "gone` for command `send_project_to_peer`: command "
                                   "send_project_to_peer missing required key gone");
}

TEST(CommandArgs, OptionalTextTakesMissingAndNullAsAbsent) {
    Json args = *parse_json(R"({"a":null,"b":"en","c":3})");
    CommandArgs x("validate_dsl_sequence", args);
    EXPECT_FALSE(x.optional_text("a"));
    EXPECT_FALSE(x.optional_text("missing"));
    EXPECT_EQ(x.optional_text("b"), "en");
    // Optional covers absence only: a value of another type still fails.
    EXPECT_THROW(x.optional_text("c"), ArgumentError);
}

}  // namespace
}  // namespace tovali
