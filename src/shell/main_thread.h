// Running work on the GTK main thread from any thread.
#pragma once

#include <functional>

namespace tovali::shell {

// True on the thread that runs the GTK event loop, while it runs.
bool on_main_thread();

// Runs `task` on the main thread: at once when called there, otherwise from the event
// loop. A task queued after the loop has ended never runs.
void run_on_main(std::function<void()> task);

// Runs `task` from the event loop on a later turn, also when called on the main thread.
void post_to_main(std::function<void()> task);

}  // namespace tovali::shell
