// A password prompter for gnome-keyring that the test answers instead of a person: it speaks
// gcr's system prompter protocol on the session bus (through libgcr's GcrSystemPrompter) from
// a thread and a bus connection of its own. Tell the keyring daemon to use it by starting the
// daemon with GNOME_KEYRING_TEST_PROMPTER set to `bus_name()`.
#pragma once

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TestPrompter {
  public:
    enum class Reply {
        none,      // no prompt is expected: one that comes anyway is dismissed, and counted
        password,  // every password prompt gets the password, after the think time
        dismiss,   // every prompt is dismissed (Cancel), after the think time
        // every prompt gets the (wrong) password, and when it asks again, is dismissed: a
        // person who mistyped and gave up; each after the think time
        wrong_then_dismiss,
    };

    explicit TestPrompter(std::chrono::milliseconds think_time);
    ~TestPrompter();
    TestPrompter(const TestPrompter&) = delete;
    TestPrompter& operator=(const TestPrompter&) = delete;

    const std::string& bus_name() const { return bus_name_; }

    // How the prompts from now on are answered; counts them afresh.
    void reply_with(Reply reply, const std::string& password = {});
    void set_think_time(std::chrono::milliseconds think_time);
    // The password requests since `reply_with` (a prompt that asks again counts twice).
    int prompts();
    // Waits until a prompt waits for its answer; false when none came within `limit`.
    bool wait_for_prompt(std::chrono::milliseconds limit);

    // For the prompts: what to answer, and after how long. Called on the prompter's thread.
    struct Answer {
        bool give_password = false;
        std::string password;
        std::chrono::milliseconds after{0};
    };
    Answer prompt_shown();
    void prompt_answered();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    Reply reply_ = Reply::none;
    std::string password_;
    std::chrono::milliseconds think_time_;
    int prompts_ = 0;
    int showing_ = 0;
    bool ready_ = false;
    std::string bus_name_;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};
