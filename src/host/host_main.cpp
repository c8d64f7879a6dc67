// tovali-host: the command dispatcher without a window, for scripts and tests.
//
// Reads one request per line on standard input, {"cmd":"<name>","args":{...}}, and writes
// one compact JSON line per request, in request order: {"ok":<value>} or
// {"error":"<failure text>"}. Dialogs answer as if cancelled.
#include <future>
#include <iostream>
#include <string>

#include "commands/app_state.h"
#include "host/null_platform.h"
#include "json/json.h"
#include "main/dispatcher.h"
#include "main/growing_pool.h"
#include "main/worker_pool.h"

namespace {

// Built as a JSON value, not by joining strings, so that quotes and line breaks in `text` are
// escaped and the reply stays on one line.
std::string error_line(const std::string& text) {
    tovali::Json line = tovali::Json::object();
    line["error"] = text;
    return tovali::to_json_compact(line);
}

std::string handle(tovali::DispatchContext& context, const std::string& request_text) {
    tovali::JsonError error;
    auto request = tovali::parse_json(request_text, &error);
    if (!request) return error_line("invalid request: " + error.message);
    // The order matters: `[]` on a non-object throws, and on an object without the key it would
    // insert a null.
    if (!request->is_object() || !request->contains("cmd") || !(*request)["cmd"].is_string()) {
        return error_line("invalid request: expected an object with a string \"cmd\"");
    }
    std::string name = (*request)["cmd"].get<std::string>();
    // Absent args become an empty object; present ones are passed on whatever their type, even
    // null.
    std::string args = "{}";
    if (auto it = request->find("args"); it != request->end()) args = tovali::to_json_compact(*it);

    std::promise<tovali::Reply> answer;
    auto future = answer.get_future();
    // The callback may run on another thread and refers to the local `answer`, so a known command
    // has to be waited for before this function returns.
    bool known = tovali::command_dispatcher(context, name, args, [&answer](tovali::Reply reply) {
        answer.set_value(std::move(reply));
    });
    if (!known) return error_line(tovali::command_not_found_text(name));
    tovali::Reply reply = future.get();
    // A successful body is already JSON and is spliced in unescaped: `[1,2]` gives {"ok":[1,2]}. A
    // failed one is plain text.
    if (reply.ok) return "{\"ok\":" + reply.body + "}";
    return error_line(reply.body);
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    tovali::commands::AppState state = tovali::commands::make_app_state();
    tovali::NullPlatform platform;
    // Locals are destroyed in reverse order, so the pools go before the platform and state
    // declared above them.
    tovali::WorkerPool workers(tovali::default_worker_count());
    tovali::WorkerPool blocking_workers(tovali::kBlockingWorkerCount);
    tovali::GrowingPool file_workers(tovali::kKeptFileWorkerCount, tovali::kMaxFileTasks);
    tovali::DispatchContext context{&state, &platform, &workers};
    context.blocking = &blocking_workers;
    context.files = &file_workers;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        // Flushed after each reply, since a script may wait for it before sending its next
        // request.
        std::cout << handle(context, line) << '\n' << std::flush;
    }
    return 0;
}
