#include "main/dispatcher.h"

#include <exception>

#include "json/json_reader.h"
#include "main/command_table.h"
#include "main/growing_pool.h"
#include "main/worker_pool.h"

namespace tovali {

namespace {

// Reads the arguments, runs the command and answers. Argument failures answer before the
// command function runs.
void run_command(const CommandEntry& entry, DispatchContext& context, const std::string& args_json,
                 const Responder& respond) {
    Reply reply;
    try {
        JsonError parse_error;
        std::optional<Json> args = parse_json(args_json.empty() ? "{}" : args_json, &parse_error);
        // The page always sends an object; a malformed text (or one nested too deep), or a
        // value that is not an object, fails the call before the command runs.
        if (args && !args->is_object()) parse_error.message = invalid_type_text(*args, "a map");
        if (!args || !args->is_object()) {
            reply = {false, "invalid args for command `" + std::string(entry.name) +
                                "`: " + parse_error.message};
            respond(std::move(reply));
            return;
        }
        CommandArgs reader(std::string(entry.name), *args);
        Outcome outcome = entry.run(reader, context);
        if (outcome.ok) {
            reply = {true,
                     outcome.text ? std::move(*outcome.text) : to_json_compact(outcome.value)};
        } else {
            reply = {false, std::move(outcome.error)};
        }
    } catch (const ArgumentError& e) {
        reply = {false, e.what()};
    } catch (const std::exception& e) {
        // A command must never take the process down; its caller gets the text.
        reply = {false, e.what()};
    }
    respond(std::move(reply));
}

}  // namespace

std::string command_not_found_text(const std::string& name) {
    return "Command " + name + " not found";
}

bool is_command(const std::string& name) {
    return find_command(name) != nullptr;
}

bool command_dispatcher(DispatchContext& context, const std::string& name,
                        const std::string& args_json, Responder respond) {
    const CommandEntry* entry = find_command(name);
    if (!entry) return false;
    DispatchContext* ctx = &context;
    if (entry->mode == Mode::file && context.files) {
        // Never queued behind calls stuck on other folders: a thread of its own, or refused.
        const bool taken = context.files->post(
            [entry, ctx, args = args_json, respond] { run_command(*entry, *ctx, args, respond); });
        if (!taken) respond(Reply{false, std::string(kFileWorkFullText)});
        return true;
    }
    WorkerPool* pool = context.workers;
    if (entry->mode == Mode::blocking && context.blocking) pool = context.blocking;
    if (entry->mode == Mode::sync || !pool) {
        run_command(*entry, context, args_json, respond);
        return true;
    }
    pool->post([entry, ctx, args = args_json, respond = std::move(respond)] {
        run_command(*entry, *ctx, args, respond);
    });
    return true;
}

}  // namespace tovali
