/*
 * Tasks posted from different threads join one queue guarded by `mutex_`, and a fixed set of
 * threads takes them from the front. Each thread loops in `run` until the destructor has set
 * `stopping_` and the queue is empty, so tasks already queued still run before the join.
 */
#include "main/worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tovali {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping and drained
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the mutex released, so a task may itself post and other threads can take work
        // meanwhile.
        try {
            task();
        } catch (const std::exception& e) {
            // A task answers its own call; an escaped exception is a bug, not a reason to die.
            std::fprintf(stderr, "worker task failed: %s\n", e.what());
        }
    }
}

std::size_t default_worker_count() {
    // `hardware_concurrency` may return 0 when the count is unknown; the floor then gives 4. Eight
    // cores give 10.
    return std::max<std::size_t>(4, std::thread::hardware_concurrency() + 2);
}

}  // namespace tovali
