// The time limits of one call to the Secret Service. The service must answer within a few
// seconds, except while it shows a password prompt (unlocking a keyring, or choosing the
// password of a new one): the user's answer may take minutes. Nothing is left behind: a
// call that gives up cancels its prompt, and the next call starts afresh.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "modules/api_keys/credential_store.h"

namespace tovali::modules::api_keys {

// "5 seconds", "300 ms", "10 minutes".
std::string duration_text(std::chrono::milliseconds duration);

class CallDeadline {
  public:
    // What a prompt that the user dismissed was asking for.
    enum class Prompt { unlock, create };

    CallDeadline(std::chrono::milliseconds answer_limit, std::chrono::milliseconds prompt_limit);
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    // Cancelled when a limit passes; the call's libsecret functions take it.
    GCancellable* cancellable() const { return cancellable_; }

    // The deadline of the call that `cancellable` belongs to, or null.
    static CallDeadline* of(GCancellable* cancellable);

    // A prompt shows from `prompt_started` until `prompt_ended`: meanwhile only the prompt
    // limit counts; afterwards the service has the answer limit again.
    void prompt_started();
    void prompt_ended(std::optional<Prompt> dismissed);
    // The service left the bus while its prompt showed: no answer will come.
    void service_vanished();

    // The call's work is done.
    void finish();
    // Waits until `finish`, or until a limit has passed and the cancelled work has not
    // finished within `grace` after that; true when it finished.
    bool wait_for_finish(std::chrono::milliseconds grace);

    // Why a call failed: a limit that passed, a dismissed prompt, or the service's own error.
    StoreFailure failure(const GError* error);
    // The dismissed prompt's failure when one was dismissed during the call.
    std::optional<StoreFailure> dismissal();

  private:
    enum class Expiry { none, answer, prompt, vanished };

    void watch();

    const std::chrono::milliseconds answer_limit_;
    const std::chrono::milliseconds prompt_limit_;
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point until_;
    int prompts_ = 0;
    bool vanished_ = false;
    bool finished_ = false;
    bool closing_ = false;
    Expiry expired_ = Expiry::none;
    std::optional<Prompt> dismissed_;
    std::thread timer_;
};

}  // namespace tovali::modules::api_keys
