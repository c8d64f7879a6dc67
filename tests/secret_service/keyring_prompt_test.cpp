// The key store against a real gnome-keyring that asks for a password: a locked default
// keyring, or none at all. The prompts are answered (or dismissed) by a prompter of the
// test's own, which the keyring daemon is told to use; it answers each prompt only after a
// think time longer than the store's answer limit, as a person would.
// Run by tests/secret_service/run.sh inside a private D-Bus session, which sets
// TOVALI_KEYRING_SCRIPT and TOVALI_KEYRING_WORK (the daemon's start-up script and folder).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/api_keys/api_keys.h"
#include "modules/api_keys/secret_service_store.h"
#include "test_prompter.h"

namespace tovali::modules::api_keys {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerLimit = 2s;
constexpr auto kThinkTime = 2500ms;                            // longer than the answer limit
constexpr const char* kLoginPassword = "throw-away-password";  // keyring.sh's

// The keyring daemon put into a state by keyring.sh; true when that worked.
bool keyring(const std::string& action) {
    const char* script = std::getenv("TOVALI_KEYRING_SCRIPT");
    const char* work = std::getenv("TOVALI_KEYRING_WORK");
    const std::string command = "'" + std::string(script) + "' " + action + " '" + work + "'";
    return std::system(command.c_str()) == 0;
}

// What other programs find under the entry, through the service itself.
std::string secret_tool_lookup(const std::string& account) {
    std::string seen;
    const std::string command = "secret-tool lookup service tovali-xel account " + account;
    if (FILE* tool = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, tool)) seen += buffer;
        ::pclose(tool);
    }
    return seen;
}

// A result as "message [code]": the code is what the page words the failure by.
std::string coded(const ApiKeyResult& result) {
    return result.message + " [" + result.store_error.value_or(StoreFailure{"-", ""}).code + "]";
}

// Each test has a prompter of its own; the daemons that the test starts use it.
class KeyringPromptTest : public testing::Test {
  protected:
    static void TearDownTestSuite() { keyring("stop"); }

    void SetUp() override {
        if (!std::getenv("TOVALI_KEYRING_SCRIPT") || !std::getenv("TOVALI_KEYRING_WORK"))
            GTEST_SKIP() << "needs a private keyring (tests/secret_service/run.sh)";
        prompter = std::make_unique<TestPrompter>(kThinkTime);
        // Inherited by the daemons that keyring.sh starts.
        ::setenv("GNOME_KEYRING_TEST_PROMPTER", prompter->bus_name().c_str(), 1);
    }
    void TearDown() override {
        prompter.reset();
        ::unsetenv("GNOME_KEYRING_TEST_PROMPTER");
    }

    // How the user answers the prompts of each step.
    using Reply = TestPrompter::Reply;
    struct Step {
        const char* what;
        Reply reply;
        std::function<std::string()> run;
        std::string expected;
    };

    // Runs each step and checks its result and that it prompted once (answered or
    // dismissed), or not at all.
    void run_steps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            prompter->reply_with(step.reply, kLoginPassword);
            EXPECT_EQ(step.run(), step.expected);
            EXPECT_EQ(prompter->prompts(), step.reply == Reply::none ? 0 : 1) << "prompts";
        }
    }

    std::unique_ptr<TestPrompter> prompter;
    SecretServiceStore store{kAnswerLimit};
    const AiProvider openai = parse_provider("openai");
};

TEST_F(KeyringPromptTest, SavingIntoALockedKeyringWaitsForItsPrompt) {
    ASSERT_TRUE(keyring("fresh"));
    ASSERT_TRUE(keyring("lock"));
    run_steps({
        {"save, prompt answered", Reply::password,
         [&] { return save_api_key(store, openai, "sk-locked-0123456789").message; },
         "OpenAI API key saved successfully"},
        {"read: the keyring is unlocked now", Reply::none,
         [&] { return get_api_key(store, openai).value_or("(none)"); }, "sk-locked-0123456789"},
        {"as other programs see it", Reply::none, [] { return secret_tool_lookup("openai"); },
         "sk-locked-0123456789"},
    });
}

TEST_F(KeyringPromptTest, ADismissedPromptFailsAndTheNextTryPromptsAgain) {
    ASSERT_TRUE(keyring("fresh"));
    ASSERT_TRUE(keyring("lock"));
    run_steps({
        {"save, prompt dismissed", Reply::dismiss,
         [&] { return coded(save_api_key(store, openai, "sk-second-0123456789")); },
         "Failed to save API key: the keyring was not unlocked: the password prompt was "
         "dismissed [keyring_locked]"},
        {"save again, prompt answered", Reply::password,
         [&] { return save_api_key(store, openai, "sk-second-0123456789").message; },
         "OpenAI API key saved successfully"},
        {"read", Reply::none, [&] { return get_api_key(store, openai).value_or("(none)"); },
         "sk-second-0123456789"},
    });
}

TEST_F(KeyringPromptTest, WithoutAnyKeyringSavingCreatesOneWithTheChosenPassword) {
    ASSERT_TRUE(keyring("empty"));
    run_steps({
        {"read: nothing to unlock, nothing found", Reply::none,
         [&] { return get_api_key(store, openai).value_or("(none)"); }, "(none)"},
        {"save, new password prompt dismissed", Reply::dismiss,
         [&] { return coded(save_api_key(store, openai, "sk-new-0123456789")); },
         "Failed to save API key: the keyring was not created: the password prompt was "
         "dismissed [keyring_not_created]"},
        {"save, new password chosen", Reply::password,
         [&] { return save_api_key(store, openai, "sk-new-0123456789").message; },
         "OpenAI API key saved successfully"},
        {"read", Reply::none, [&] { return get_api_key(store, openai).value_or("(none)"); },
         "sk-new-0123456789"},
    });
    // The new keyring opens with the chosen password after a restart of the daemon.
    ASSERT_TRUE(keyring("lock"));
    run_steps(
        {{"read after a restart", Reply::password,
          [&] { return get_api_key(store, openai).value_or("(none)"); }, "sk-new-0123456789"}});
}

TEST_F(KeyringPromptTest, ReadingAndDeletingAKeyInALockedKeyringPrompt) {
    ASSERT_TRUE(keyring("fresh"));
    ASSERT_TRUE(save_api_key(store, openai, "sk-kept-0123456789").success);
    // A second locked entry, which a listing must not prompt for again.
    ASSERT_TRUE(save_api_key(store, parse_provider("google"), "AIza-kept-0123456789").success);
    ASSERT_TRUE(keyring("lock"));
    run_steps({
        {"read, prompt dismissed", Reply::dismiss,
         [&] {
             return store.read("openai").error.value_or(StoreFailure{"-", "(no error)"}).text;
         },
         "the keyring was not unlocked: the password prompt was dismissed"},
        {"list, prompt dismissed: one prompt for all rows", Reply::dismiss,
         [&] { return to_json_compact(to_json(list_api_keys(store)[2])); },
         R"({"provider":"Google","is_set":false,"masked_key":null,"store_error":"the keyring )"
         R"(was not unlocked: the password prompt was dismissed","store_error_code":)"
         R"("keyring_locked"})"},
        {"delete, prompt dismissed", Reply::dismiss,
         [&] { return coded(delete_api_key(store, openai)); },
         "Failed to delete API key: the keyring was not unlocked: the password prompt was "
         "dismissed [keyring_locked]"},
        {"list, prompt answered", Reply::password,
         [&] { return list_api_keys(store)[0].masked_key.value_or("(none)"); }, "sk-k...6789"},
    });
    ASSERT_TRUE(keyring("lock"));
    run_steps({
        {"delete, prompt answered", Reply::password,
         [&] { return delete_api_key(store, openai).message; },
         "OpenAI API key deleted successfully"},
        {"read the deleted key", Reply::none,
         [&] { return get_api_key(store, openai).value_or("(none)"); }, "(none)"},
    });
}

// Calls that arrive while a prompt shows wait for it, and find the keyring unlocked.
TEST_F(KeyringPromptTest, CallsDuringAPromptShareIt) {
    ASSERT_TRUE(keyring("fresh"));
    ASSERT_TRUE(keyring("lock"));
    prompter->reply_with(Reply::password, kLoginPassword);
    std::vector<std::string> results(3);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < results.size(); ++i) {
        callers.emplace_back([&, i] {
            const std::string key = "sk-concurrent-" + std::to_string(i) + "-0123456789";
            results[i] =
                save_api_key(store, parse_provider("custom " + std::to_string(i)), key).message;
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], "custom " + std::to_string(i) + " API key saved successfully");
    EXPECT_EQ(prompter->prompts(), 1);
}

// A prompt nobody answers ends at the prompt limit, and leaves nothing that fails the next
// call.
TEST_F(KeyringPromptTest, APromptLeftUnansweredEndsAtThePromptLimit) {
    ASSERT_TRUE(keyring("fresh"));
    ASSERT_TRUE(keyring("lock"));
    SecretServiceStore impatient(kAnswerLimit, 1s);
    prompter->reply_with(Reply::password, kLoginPassword);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(coded(save_api_key(impatient, openai, "sk-late-0123456789")),
              "Failed to save API key: the keyring's password prompt was not answered within 1 "
              "second [prompt_timed_out]");
    // The prompt limit and the answer limit at most; the margin is for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    ASSERT_TRUE(keyring("lock"));
    run_steps({{"save again, prompt answered", Reply::password,
                [&] { return save_api_key(store, openai, "sk-late-0123456789").message; },
                "OpenAI API key saved successfully"}});
}

// The keyring daemon leaves the bus (a crash, a restart) while its prompt shows: the call
// fails at once instead of waiting for an answer that cannot come. (libsecret then waits for
// good, with a critical message on standard error; the store leaves that call behind.)
TEST_F(KeyringPromptTest, ADaemonThatStopsDuringItsPromptFailsTheCall) {
    ASSERT_TRUE(keyring("fresh"));
    ASSERT_TRUE(keyring("lock"));
    // No answer before the daemon has gone.
    prompter->set_think_time(10min);
    prompter->reply_with(Reply::password, kLoginPassword);
    std::string result;
    std::thread saver([&] { result = coded(save_api_key(store, openai, "sk-gone-0123456789")); });
    EXPECT_TRUE(prompter->wait_for_prompt(60s)) << "no prompt came";
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(keyring("stop"));
    saver.join();
    EXPECT_EQ(result,
              "Failed to save API key: the keyring service stopped while its password prompt "
              "showed [keyring_stopped]");
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 15s);
    prompter->set_think_time(kThinkTime);
    ASSERT_TRUE(keyring("lock"));
    run_steps({{"save again, prompt answered", Reply::password,
                [&] { return save_api_key(store, openai, "sk-gone-0123456789").message; },
                "OpenAI API key saved successfully"}});
}

// A daemon that stays on the bus but answers nothing: the store gives up after its answer
// limit, as it does when no prompt shows.
TEST_F(KeyringPromptTest, AServiceThatStopsAnsweringFailsQuickly) {
    ASSERT_TRUE(keyring("fresh"));
    ASSERT_TRUE(save_api_key(store, openai, "sk-before-0123456789").success);
    ASSERT_TRUE(keyring("freeze"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(coded(save_api_key(store, openai, "sk-frozen-0123456789")),
              "Failed to save API key: the credential store did not answer within 2 seconds "
              "[no_answer]");
    EXPECT_EQ(store.read("openai").error,
              (StoreFailure{"no_answer", "the credential store did not answer within 2 seconds"}));
    // Two calls of 2 s each; the margin is for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    ASSERT_TRUE(keyring("thaw"));
}

// No keyring daemon on the bus at all: every call says there is no service, at once.
TEST_F(KeyringPromptTest, WithoutTheDaemonTheStoreSaysThereIsNoService) {
    ASSERT_TRUE(keyring("fresh"));
    ASSERT_TRUE(keyring("stop"));
    run_steps({
        {"save", Reply::none,
         [&] {
             return save_api_key(store, openai, "sk-0123456789")
                 .store_error.value_or(StoreFailure{})
                 .code;
         },
         "no_service"},
        {"list", Reply::none,
         [&] { return list_api_keys(store)[0].store_error.value_or(StoreFailure{}).code; },
         "no_service"},
    });
}

}  // namespace
}  // namespace tovali::modules::api_keys
