// Threads for work that may block on a user's file or folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tovali {

// A call on a network share that stops answering waits in the kernel, holding its thread,
// until the share answers again: minutes, or never. So this pool never lets a task wait for
// a thread: a task that finds none free gets a new one at once, and the threads that
// were added end once they have been idle for a while (as GLib's pool for blocking file work
// adds threads when all of its own are blocked). However many calls are stuck, the others go
// on. Threads are detached: nothing ever waits for one to end, so a stuck call cannot hold
// the end of the program.
class GrowingPool {
  public:
    // `kept` threads stay once started; at most `cap` tasks run or wait at once.
    GrowingPool(std::size_t kept, std::size_t cap,
                std::chrono::milliseconds idle_end = std::chrono::seconds(30));
    // Idle threads end; running and queued tasks still run, on their detached threads.
    ~GrowingPool();

    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    // Runs `task` on a free thread, or a new one. False, at once and with `task` not run,
    // when `cap` tasks are running or queued already, or no thread can be started.
    bool post(std::function<void()> task);

    // Threads that exist now, and tasks that run or wait now (for tests).
    std::size_t threads() const;
    std::size_t tasks() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// The pool of the file commands: four threads kept, and a cap that no person clicking
// around reaches (GLib's own pool for blocking work stops at the same number).
inline constexpr std::size_t kKeptFileWorkerCount = 4;
inline constexpr std::size_t kMaxFileTasks = 330;

}  // namespace tovali
