/*
 * Limits the time of one keyring call by cancelling its GCancellable from a timer thread. The
 * constructor starts that thread in watch(), which sleeps until until_; prompts starting and
 * ending move that moment, and finish() ends the watch. A passed limit is recorded in expired_
 * before the cancel, and failure() later turns the recorded state into a StoreFailure. The
 * changing state is guarded by mutex_, and changed_ wakes both the timer thread and
 * wait_for_finish().
 */
#include "modules/api_keys/call_deadline.h"

#include <libsecret/secret.h>

namespace tovali::modules::api_keys {

namespace {

using Clock = std::chrono::steady_clock;

GQuark deadline_quark() {
    static const GQuark quark = g_quark_from_static_string("tovali-call-deadline");
    return quark;
}

std::string count_of(long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

}  // namespace

std::string duration_text(std::chrono::milliseconds duration) {
    const long long ms = duration.count();
    // The largest unit that divides evenly wins: 600000 ms is "10 minutes", 90000 ms is "90
    // seconds", and 1500 ms stays "1500 ms".
    if (ms % 60000 == 0) return count_of(ms / 60000, "minute");
    if (ms % 1000 == 0) return count_of(ms / 1000, "second");
    return std::to_string(ms) + " ms";
}

CallDeadline::CallDeadline(std::chrono::milliseconds answer_limit,
                           std::chrono::milliseconds prompt_limit)
    : answer_limit_(answer_limit),
      prompt_limit_(prompt_limit),
      cancellable_(g_cancellable_new()),
      until_(Clock::now() + answer_limit) {
    g_object_set_qdata(G_OBJECT(cancellable_), deadline_quark(), this);
    // Started last, because watch() uses the members set up above.
    timer_ = std::thread([this] { watch(); });
}

CallDeadline::~CallDeadline() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    // Joined without the lock, which watch() needs in order to see closing_. A cancel already
    // under way completes first, while the cancellable is still alive.
    timer_.join();
    // The call may have handed the cancellable on to something that outlives it.
    g_object_set_qdata(G_OBJECT(cancellable_), deadline_quark(), nullptr);
    g_object_unref(cancellable_);
}

CallDeadline* CallDeadline::of(GCancellable* cancellable) {
    if (!cancellable) return nullptr;
    return static_cast<CallDeadline*>(g_object_get_qdata(G_OBJECT(cancellable), deadline_quark()));
}

void CallDeadline::watch() {
    std::unique_lock lock(mutex_);
    while (!finished_ && !closing_) {
        if (vanished_) {
            expired_ = Expiry::vanished;
            break;
        }
        // Checked again after each wake-up, since until_ may have moved. With limits of 5 seconds
        // and 10 minutes, a prompt starting at second 2 moves the end from second 5 to 10 minutes
        // after second 2.
        if (Clock::now() >= until_) {
            expired_ = prompts_ > 0 ? Expiry::prompt : Expiry::answer;
            break;
        }
        changed_.wait_until(lock, until_);
    }
    if (expired_ == Expiry::none) return;
    lock.unlock();
    // Wakes wait_for_finish(), whose grace period starts now.
    changed_.notify_all();
    // Outside the lock: libsecret's cancel handlers may report the prompt's end.
    g_cancellable_cancel(cancellable_);
}

void CallDeadline::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

bool CallDeadline::wait_for_finish(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    // This wait needs no limit of its own, because the timer thread sets expired_ once until_
    // passes. If the work finished first, the second wait returns at once.
    changed_.wait(lock, [this] { return finished_ || expired_ != Expiry::none; });
    return changed_.wait_for(lock, grace, [this] { return finished_; });
}

void CallDeadline::service_vanished() {
    {
        std::lock_guard lock(mutex_);
        // With no prompt showing, the answer limit stays in charge.
        if (prompts_ == 0) return;
        vanished_ = true;
    }
    changed_.notify_all();
}

void CallDeadline::prompt_started() {
    {
        std::lock_guard lock(mutex_);
        if (expired_ != Expiry::none) return;
        ++prompts_;
        until_ = Clock::now() + prompt_limit_;
    }
    changed_.notify_all();
}

void CallDeadline::prompt_ended(std::optional<Prompt> dismissed) {
    {
        std::lock_guard lock(mutex_);
        if (dismissed) dismissed_ = dismissed;
        // A prompt that started after expiry was not counted, so its end must not push the count
        // below zero.
        if (prompts_ > 0) --prompts_;
        if (expired_ != Expiry::none) return;
        until_ = Clock::now() + (prompts_ > 0 ? prompt_limit_ : answer_limit_);
    }
    changed_.notify_all();
}

std::optional<StoreFailure> CallDeadline::dismissal() {
    std::lock_guard lock(mutex_);
    // An expiry outranks a dismissal, because cancelling can itself bring a prompt to its end.
    if (!dismissed_ || expired_ != Expiry::none) return std::nullopt;
    if (*dismissed_ == Prompt::unlock) {
        return StoreFailure{failure_code::kKeyringLocked,
                            "the keyring was not unlocked: the password prompt was dismissed"};
    }
    return StoreFailure{failure_code::kKeyringNotCreated,
                        "the keyring was not created: the password prompt was dismissed"};
}

StoreFailure CallDeadline::failure(const GError* error) {
    std::unique_lock lock(mutex_);
    if (expired_ == Expiry::vanished) {
        return {failure_code::kServiceStopped,
                "the keyring service stopped while its password prompt showed"};
    }
    if (expired_ == Expiry::prompt) {
        return {failure_code::kPromptTimedOut,
                "the keyring's password prompt was not answered within " +
                    duration_text(prompt_limit_)};
    }
    // A cancelled call that this deadline did not cancel shares a connection attempt
    // that an earlier deadline gave up on: the store did not answer either way.
    if (expired_ == Expiry::answer || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return {failure_code::kNoAnswer,
                "the credential store did not answer within " + duration_text(answer_limit_)};
    }
    // dismissal() locks the same non-recursive mutex, so holding it here would deadlock.
    lock.unlock();
    if (auto dismissed = dismissal()) return *dismissed;
    const std::string text =
        error && error->message ? error->message : "unknown credential store error";
    // A keyring left locked without a prompt (none could be shown) answers this way.
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return {failure_code::kKeyringLocked, text};
    return {failure_code::kStoreFailed, text};
}

}  // namespace tovali::modules::api_keys
