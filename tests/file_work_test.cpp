// The file commands run on the pool that grows when its threads are stuck: calls that wait on
// a folder that does not answer hold only themselves, and past the pool's cap a call is
// refused at once rather than queued behind them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dispatch_fixtures.h"
#include "io/file_io.h"
#include "main/dispatcher.h"
#include "main/growing_pool.h"
#include "main/worker_pool.h"
#include "project_fixtures.h"

namespace tovali {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

// Long enough for any answer that comes at once on a loaded machine; a call queued behind
// stuck ones never answers within it.
constexpr auto kAtOnce = 10s;

// A gate that tasks wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --waiting;
        changed.notify_all();
    }
    void wait_for_waiting(int count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kAtOnce, [&] { return waiting >= count; }))
            << waiting << " of " << count << " waiting";
    }
    void let_go() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

template <typename Check>
bool becomes_true(Check check) {
    const auto end = std::chrono::steady_clock::now() + kAtOnce;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(GrowingPool, ATaskRunsAtOnceWhileManyOthersAreStuck) {
    GrowingPool pool(2, 100);
    Gate gate;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    gate.wait_for_waiting(40);

    std::promise<void> ran;
    ASSERT_TRUE(pool.post([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(kAtOnce), std::future_status::ready);

    gate.let_go();
    EXPECT_TRUE(becomes_true([&] { return pool.tasks() == 0; }));
}

TEST(GrowingPool, PastTheCapATaskIsRefusedAtOnceAndTakenAgainOnceTheOthersEnd) {
    GrowingPool pool(1, 3);
    Gate gate;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    bool ran = false;
    EXPECT_FALSE(pool.post([&] { ran = true; }));

    gate.let_go();
    ASSERT_TRUE(becomes_true([&] { return pool.tasks() == 0; }));
    std::promise<void> later;
    EXPECT_TRUE(pool.post([&] { later.set_value(); }));
    EXPECT_EQ(later.get_future().wait_for(kAtOnce), std::future_status::ready);
    EXPECT_FALSE(ran);
}

TEST(GrowingPool, AddedThreadsEndOnceIdleAndTheKeptOnesStay) {
    GrowingPool pool(2, 100, 20ms);
    Gate gate;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(pool.post([&] { gate.pass(); }));
    gate.wait_for_waiting(8);
    EXPECT_EQ(pool.threads(), 8u);

    gate.let_go();
    EXPECT_TRUE(becomes_true([&] { return pool.threads() == 2; })) << pool.threads();
    // The kept threads take the next tasks without waiting for a new one.
    std::promise<void> ran;
    ASSERT_TRUE(pool.post([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(kAtOnce), std::future_status::ready);
}

// The program ends while a call is stuck: nothing waits for its thread.
TEST(GrowingPool, GoingAwayDoesNotWaitForAStuckTask) {
    auto gate = std::make_shared<Gate>();
    auto ended = std::make_shared<std::promise<void>>();
    {
        GrowingPool pool(1, 10);
        ASSERT_TRUE(pool.post([gate, ended] {
            gate->pass();
            ended->set_value();
        }));
        gate->wait_for_waiting(1);
    }
    // The task goes on alone, and ends once its call answers.
    gate->let_go();
    EXPECT_EQ(ended->get_future().wait_for(kAtOnce), std::future_status::ready);
}

// A share that stops answering, where the back end's file calls wait: every look-up, read or
// write of a path in its folder waits, on the thread that makes it, until the share answers.
struct StoppedShare {
    static inline std::string folder;
    static inline Gate* gate = nullptr;

    static void hook(std::string_view, const std::string& path) {
        if (gate && path.starts_with(folder)) gate->pass();
    }
};

class FileWorkDispatchTest : public testing_support::DispatchTest {
  protected:
    void SetUp() override {
        StoppedShare::folder = share.path().string();
        StoppedShare::gate = &gate;
        commands::set_file_call_hook(&StoppedShare::hook);
    }
    void TearDown() override {
        gate.let_go();
        // Every stuck call has answered before the pools and the share go.
        EXPECT_TRUE(becomes_true([&] { return answers() == asked; }));
        commands::set_file_call_hook(nullptr);
        StoppedShare::gate = nullptr;
    }

    // Sends `name` without waiting; its answer is counted.
    void send(const std::string& name, const std::string& args) {
        ++asked;
        ASSERT_TRUE(command_dispatcher(context, name, args, [this](Reply) {
            std::lock_guard lock(mutex);
            ++answered;
        }));
    }
    int answers() {
        std::lock_guard lock(mutex);
        return answered;
    }
    // Sends `name` and waits for its answer for as long as one that comes at once may take.
    std::optional<Reply> answer_at_once(const std::string& name, const std::string& args) {
        auto reply = std::make_shared<std::promise<Reply>>();
        std::future<Reply> future = reply->get_future();
        ++asked;
        EXPECT_TRUE(command_dispatcher(context, name, args, [this, reply](Reply r) {
            {
                std::lock_guard lock(mutex);
                ++answered;
            }
            reply->set_value(std::move(r));
        }));
        if (future.wait_for(kAtOnce) != std::future_status::ready) return std::nullopt;
        return future.get();
    }
    std::string path_args(const std::string& path) { return R"({"path":")" + path + "\"}"; }

    TempFolder share;
    TempFolder local;
    Gate gate;
    std::mutex mutex;
    int answered = 0;
    int asked = 0;
};

// Far more calls stuck on the share than the machine has cores: a save, an open and an
// export elsewhere, the file choosers and the other commands answer at once.
TEST_F(FileWorkDispatchTest, CallsStuckOnAShareHoldOnlyThemselves) {
    const int stuck = static_cast<int>(std::thread::hardware_concurrency()) + 40;
    for (int i = 0; i < stuck; ++i) {
        send("load_project", path_args(share.file("p" + std::to_string(i) + ".tovali")));
    }
    send("export_prompt",
         R"({"path":")" + share.file("out.txt") + R"(","content":"c","format":"txt"})");
    gate.wait_for_waiting(stuck + 1);

    const std::optional<Reply> project = answer_at_once("create_new_project", R"({"name":"n"})");
    ASSERT_TRUE(project);
    const std::string saved = local.file("work.tovali");
    const struct {
        std::string name, args;
    } rows[] = {
        {"save_project", R"({"path":")" + saved + R"(","project":)" + project->body + "}"},
        {"load_project", path_args(saved)},
        {"export_prompt",
         R"({"path":")" + local.file("out.txt") + R"(","content":"c","format":"txt"})"},
        {"show_open_dialog", "{}"},
        {"set_window_title", R"({"title":"t"})"},
    };
    for (const auto& row : rows) {
        const std::optional<Reply> reply = answer_at_once(row.name, row.args);
        ASSERT_TRUE(reply) << row.name << " waited behind the calls stuck on the share";
        EXPECT_TRUE(reply->ok) << row.name << ": " << reply->body;
    }
}

TEST_F(FileWorkDispatchTest, PastTheCapAFileCallFailsAtOnceWithItsReason) {
    GrowingPool small{1, 3};
    context.files = &small;
    for (int i = 0; i < 3; ++i) {
        send("load_project", path_args(share.file("p" + std::to_string(i) + ".tovali")));
    }
    gate.wait_for_waiting(3);

    const std::optional<Reply> refused = answer_at_once("load_project", path_args(local.file("x")));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->body, kFileWorkFullText);
    // Other commands still answer.
    EXPECT_TRUE(answer_at_once("set_window_title", R"({"title":"t"})"));

    gate.let_go();
    EXPECT_TRUE(becomes_true([&] { return small.tasks() == 0; }));
    const std::optional<Reply> again = answer_at_once("load_project", path_args(local.file("x")));
    ASSERT_TRUE(again);
    EXPECT_NE(again->body, kFileWorkFullText);
}

}  // namespace
}  // namespace tovali
