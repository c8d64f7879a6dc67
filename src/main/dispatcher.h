// The command dispatcher: every call from the page (or the headless host) arrives here as a
// command name and a JSON argument text, and is answered exactly once through its responder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tovali {

namespace commands {
struct AppState;
struct AiServices;
}  // namespace commands
class GrowingPool;
class Platform;
class WorkerPool;

// One answer: `ok` with a compact JSON value in `body`, or not `ok` with the failure text.
struct Reply {
    bool ok = false;
    std::string body;
};

// Called exactly once per accepted call. Synchronous commands call it before
// `command_dispatcher` returns, asynchronous ones later from a worker thread.
using Responder = std::function<void(Reply)>;

// What the dispatcher hands to the command functions that take injected arguments.
struct DispatchContext {
    commands::AppState* state = nullptr;  // `state`
    Platform* platform = nullptr;         // `app` and `window`: dialogs and the window title
    WorkerPool* workers = nullptr;        // runs asynchronous commands
    commands::AiServices* ai = nullptr;   // credential store and AI client; null: the defaults
    WorkerPool* blocking = nullptr;       // runs blocking commands; `workers` when absent
    GrowingPool* files = nullptr;         // runs file commands; `workers` when absent
};

// Looks `name` up in the fixed command table. Unknown: returns false and leaves `respond`
// uncalled; the caller answers with `command_not_found_text(name)`. Known: returns true and
// the call is answered through `respond`, now or from a worker.
bool command_dispatcher(DispatchContext& context, const std::string& name,
                        const std::string& args_json, Responder respond);

// "Command {} not found".
std::string command_not_found_text(const std::string& name);

// The failure of a file command that finds the pool of file work full: so many calls wait on
// folders that do not answer that no more are taken (the page shows it in its language).
inline constexpr std::string_view kFileWorkFullText =
    "Too many file operations are waiting for folders that do not answer";

// True when `name` is in the command table (exact, case-sensitive).
bool is_command(const std::string& name);

}  // namespace tovali
