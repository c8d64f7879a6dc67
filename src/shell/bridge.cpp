/*
 * Answers the calls a page makes, each with a success flag and a text that holds JSON on success
 * and an error message on failure. The calling frame's address is checked first; then the
 * command's prefix decides between the dispatcher and the framework commands handled here. Dialog
 * commands are answered later from a worker thread, while refusals and window queries are answered
 * before `handle` returns.
 */
#include "shell/bridge.h"

#include <exception>
#include <utility>

#include "appconfig/app_context.h"
#include "json/command_args.h"
#include "json/json.h"
#include "main/worker_pool.h"
#include "platform/platform.h"

namespace tovali::shell {

namespace {

constexpr std::string_view kFrameworkPrefix = "plugin:";

Reply failure(std::string text) {
    return Reply{false, std::move(text)};
}

Reply value(const Json& json) {
    return Reply{true, to_json_compact(json)};
}

// The dialog plugin's "kind": info unless the page names another level.
MessageLevel level_of(const std::optional<std::string>& kind) {
    // An absent kind compares unequal to both names and so ends up as info.
    if (kind == "warning") return MessageLevel::warning;
    if (kind == "error") return MessageLevel::error;
    return MessageLevel::info;
}

}  // namespace

bool is_app_page(std::string_view uri) {
    return uri.starts_with(kAppPagePrefix);
}

Bridge::Bridge(DispatchContext& context, const WebViewWindow& window, std::string product_name)
    : context_(context), window_(window), product_name_(std::move(product_name)) {}

void Bridge::handle(const BridgeCall& call, const Responder& respond) {
    try {
        if (!is_app_page(call.frame_uri)) {
            // A frame that is not one of our pages, whatever page holds it, reaches neither
            // the program's commands nor the framework's.
            respond(failure("Command " + call.command + " not allowed by ACL"));
            return;
        }
        if (call.command.starts_with(kFrameworkPrefix)) {
            framework_command(call, respond);
            return;
        }
        // False means that the command is unknown and still unanswered, so the reply is made here;
        // after true, a second reply would break the rule of one answer per call.
        if (!command_dispatcher(context_, call.command, call.args_json, respond)) {
            respond(failure(command_not_found_text(call.command)));
        }
    } catch (const std::exception& e) {
        // Nothing may unwind into the web view's C callbacks; the call still gets its answer.
        respond(failure(e.what()));
    }
}

void Bridge::framework_command(const BridgeCall& call, const Responder& respond) {
    const appconfig::CallOrigin origin{"main", "main", true};
    // Checked before routing, so a refused command gets the refusal text even if it is not
    // implemented either.
    if (auto refusal = appconfig::check_framework_command(call.command, origin)) {
        respond(failure(*refusal));
        return;
    }
    if (call.command.starts_with("plugin:dialog|")) {
        dialog_command(call, respond);
    } else if (call.command == "plugin:window|title") {
        respond(value(window_.title()));
    } else if (call.command == "plugin:window|inner_size") {
        const Size size = window_.inner_size();
        respond(value(Json{{"width", size.width}, {"height", size.height}}));
    } else {
        respond(failure("Command " + call.command + " not implemented"));
    }
}

void Bridge::dialog_command(const BridgeCall& call, const Responder& respond) {
    const bool is_message = call.command == "plugin:dialog|message";
    // Both names open the same OK and Cancel box.
    const bool is_question =
        call.command == "plugin:dialog|confirm" || call.command == "plugin:dialog|ask";
    if (!is_message && !is_question) {
        respond(failure("Command " + call.command + " not implemented"));
        return;
    }

    JsonError error;
    std::optional<Json> args = parse_json(call.args_json, &error);
    // Text such as `[1]` parses without an error, so the message for the shared reply below has to
    // be filled in here.
    if (args && !args->is_object()) error.message = invalid_type_text(*args, "a map");
    if (!args || !args->is_object()) {
        respond(failure("invalid args for command `" + call.command + "`: " + error.message));
        return;
    }
    std::string title;
    std::string message;
    MessageLevel level = MessageLevel::info;
    try {
        // Arguments are read before any work is posted, so a bad call is answered at once and
        // opens no dialog.
        CommandArgs reader(call.command, *args);
        message = reader.text("message");
        // Without a title the dialogs carry the application's name.
        title = reader.optional_text("title").value_or(product_name_);
        level = level_of(reader.optional_text("kind"));
    } catch (const ArgumentError& e) {
        respond(failure(e.what()));
        return;
    }

    // The dialog holds a worker until it is closed; the page's script goes on meanwhile.
    Platform* platform = context_.platform;
    // Everything is captured by value because `handle` returns while the dialog is still open and
    // `call` may be gone by then. Only `platform` is a bare pointer, and it must outlive the
    // posted work.
    context_.workers->post([platform, is_message, title, message, level, respond] {
        if (is_message) {
            platform->message(title, message, level);
            // A message box offers no choice, so its answer is JSON null; a question answers true
            // or false.
            respond(value(nullptr));
        } else {
            respond(value(platform->confirm(title, message, level)));
        }
    });
}

}  // namespace tovali::shell
