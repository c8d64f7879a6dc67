#include "main/growing_pool.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace tovali {

struct GrowingPool::State {
    State(std::size_t kept, std::size_t cap, std::chrono::milliseconds idle_end)
        : kept(kept), cap(cap), idle_end(idle_end) {}

    const std::size_t kept;
    const std::size_t cap;
    const std::chrono::milliseconds idle_end;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;     // threads waiting for a task
    std::size_t running = 0;  // tasks being run
    bool stopping = false;
};

namespace {

using State = GrowingPool::State;

void run_task(std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        // A task answers its own call; an escaped exception is a bug, not a reason to die.
        std::fprintf(stderr, "worker task failed: %s\n", e.what());
    }
}

// One thread: takes tasks until it has been idle for `idle_end` while more than `kept`
// threads exist, or the pool has gone and nothing is queued.
void serve(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idle;
        const bool woken = state->wake.wait_for(
            lock, state->idle_end, [&] { return state->stopping || !state->queue.empty(); });
        --state->idle;
        if (!state->queue.empty()) {
            std::function<void()> task = std::move(state->queue.front());
            state->queue.pop_front();
            ++state->running;
            lock.unlock();
            run_task(task);
            task = nullptr;  // what it holds goes before the count says it ended
            lock.lock();
            --state->running;
            continue;
        }
        if (state->stopping || (!woken && state->threads > state->kept)) {
            --state->threads;
            return;
        }
    }
}

}  // namespace

GrowingPool::GrowingPool(std::size_t kept, std::size_t cap, std::chrono::milliseconds idle_end)
    : state_(std::make_shared<State>(kept, cap, idle_end)) {}

GrowingPool::~GrowingPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
}

bool GrowingPool::post(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    if (state_->running + state_->queue.size() >= state_->cap) return false;
    state_->queue.push_back(std::move(task));
    // Enough idle threads for every queued task, this one included: one of them takes it.
    if (state_->idle >= state_->queue.size()) {
        state_->wake.notify_one();
        return true;
    }
    ++state_->threads;
    try {
        std::thread([state = state_] { serve(state); }).detach();
    } catch (const std::system_error& e) {
        // Queued behind busy threads, the task could wait on a stuck call: refused instead.
        std::fprintf(stderr, "cannot start a file worker: %s\n", e.what());
        --state_->threads;
        state_->queue.pop_back();
        return false;
    }
    return true;
}

std::size_t GrowingPool::threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

std::size_t GrowingPool::tasks() const {
    std::lock_guard lock(state_->mutex);
    return state_->running + state_->queue.size();
}

}  // namespace tovali
