// What the dispatch tests share: a platform whose dialogs answer from a script, and one
// call through the dispatcher, waited for.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_state.h"
#include "main/dispatcher.h"
#include "main/growing_pool.h"
#include "main/worker_pool.h"
#include "platform/platform.h"

namespace tovali::testing_support {

// Answers file dialogs and confirmations from a script and records what was asked.
class ScriptedPlatform : public Platform {
  public:
    std::optional<std::string> set_window_title(const std::string&) override { return {}; }
    bool confirm(const std::string& title, const std::string& message, MessageLevel) override {
        std::lock_guard lock(mutex);
        confirms.push_back(title + "|" + message);
        return confirm_answer;
    }
    void message(const std::string&, const std::string&, MessageLevel) override {}
    std::optional<std::string> save_file(const FileDialogOptions& options) override {
        return answer("save", options);
    }
    std::optional<std::string> open_file(const FileDialogOptions& options) override {
        return answer("open", options);
    }
    std::optional<std::string> pick_folder(const FileDialogOptions& options) override {
        return answer("folder", options);
    }

    std::mutex mutex;
    std::deque<std::optional<std::string>> answers;  // nullopt: the user cancels
    std::vector<std::string> asked;  // "kind|title|default name|filter name|extensions"
    std::vector<std::string> confirms;
    bool confirm_answer = false;

  private:
    std::optional<std::string> answer(const char* kind, const FileDialogOptions& options) {
        std::lock_guard lock(mutex);
        std::string record = std::string(kind) + "|" + options.title + "|" + options.default_name;
        for (const auto& filter : options.filters) {
            record += "|" + filter.name;
            for (const auto& extension : filter.extensions) record += "|" + extension;
        }
        asked.push_back(record);
        if (answers.empty()) return std::nullopt;
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
};

// Dispatches and waits for the one answer, whether it comes now or from a worker.
inline Reply dispatch_and_wait(DispatchContext& context, const std::string& name,
                               const std::string& args) {
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto reply = std::make_shared<std::optional<Reply>>();
    bool known = command_dispatcher(context, name, args, [reply, done](Reply r) {
        std::lock_guard lock(done->first);
        *reply = std::move(r);
        done->second.notify_all();
    });
    EXPECT_TRUE(known) << name;
    if (!known) return {};
    std::unique_lock lock(done->first);
    done->second.wait(lock, [&] { return reply->has_value(); });
    return **reply;
}

// A test of commands through the dispatcher, with scripted dialogs, a small worker pool and
// the application's pool of file work.
class DispatchTest : public testing::Test {
  protected:
    Reply call(const std::string& name, const std::string& args) {
        return dispatch_and_wait(context, name, args);
    }

    commands::AppState state = commands::make_app_state();
    ScriptedPlatform platform;
    WorkerPool workers{2};
    GrowingPool files{kKeptFileWorkerCount, kMaxFileTasks};
    DispatchContext context{
        .state = &state, .platform = &platform, .workers = &workers, .files = &files};
};

}  // namespace tovali::testing_support
