// A fixed set of worker threads that run asynchronous commands.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovali {

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads);
    // Runs every task already posted, then joins the threads.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Threads for the application's pool: a message box holds a worker while it is open, so
// keep a few more than the cores.
std::size_t default_worker_count();

// Threads for the pool of blocking work: each LAN send may wait minutes for the receiving
// user's answer, and each key command for the keyring's password prompt, holding one thread
// meanwhile.
inline constexpr std::size_t kBlockingWorkerCount = 32;

}  // namespace tovali
