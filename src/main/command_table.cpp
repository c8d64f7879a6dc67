/*
 * Binds each command name to a mode and to a function that reads the arguments, calls the command
 * function and wraps its result in an Outcome. The dispatcher looks an entry up by name, picks the
 * calling thread or a pool from its mode, and runs it with the parsed arguments. The entries
 * capture nothing; what they share comes through the DispatchContext, whose platform and state
 * pointers must be set for the commands that use them. A bad argument throws out of the entry and
 * becomes a failed reply in the dispatcher, so entries do not handle it themselves.
 */
#include "main/command_table.h"

#include <algorithm>

#include "commands/ai_commands.h"
#include "commands/api_key_commands.h"
#include "commands/edit_input.h"
#include "commands/export_commands.h"
#include "commands/file_dialogs.h"
#include "commands/folder_scan.h"
#include "commands/lan_commands.h"
#include "commands/project_commands.h"
#include "commands/prompt_commands.h"
#include "commands/qr_commands.h"
#include "commands/shell_commands.h"
#include "commands/template_commands.h"
#include "commands/validation_commands.h"
#include "commands/wizard_commands.h"

namespace tovali {

namespace {

// An optional text answers as the text or null.
Json text_or_null(const std::optional<std::string>& text) {
    // Both branches build a Json explicitly so that the conditional has one type. An empty string
    // is still a text and answers as "", not as null.
    return text ? Json(*text) : Json(nullptr);
}

// Services set in the context win over the default ones. The result is a reference that entries
// also use on pool threads, so services set in the context must live until the queued calls have
// finished.
commands::AiServices& ai_services(DispatchContext& context) {
    return context.ai ? *context.ai : commands::default_ai_services();
}

// Builds the entries in the order in which lookups scan them. The aliases keep the lambda
// signatures short, and they must go on matching CommandEntry::run. Names are string literals, so
// the views held in the entries stay valid for the whole run of the program.
std::vector<CommandEntry> make_table() {
    using C = DispatchContext;
    using A = CommandArgs;
    return {
        // Prompt generation.
        {"generate_prompt_from_text", Mode::sync,
         [](const A& a, C&) {
             return Outcome::of(
                 commands::generate_prompt_from_text(commands::edit_input_argument(a, "input")));
         }},
        {"generate_raw_prompt_from_text", Mode::sync,
         [](const A& a, C&) {
             return Outcome::of(commands::generate_raw_prompt_from_text(
                 commands::edit_input_argument(a, "input")));
         }},

        // Language engine: validation and sentence patterns.
        {"validate_dsl_sequence", Mode::sync,
         [](const A& a, C&) {
             // Arguments are read into locals one statement at a time, because C++ leaves the
             // evaluation order within a single call's argument list unspecified. With both
             // "input" and "locale" wrong, the failure is therefore always the one for "input".
             // The other entries with several arguments follow the same pattern.
             std::string input = commands::edit_input_argument(a, "input");
             std::optional<std::string> locale = a.optional_text("locale");
             // Goes through of_text rather than of: the dispatcher sends an outcome's text as it
             // stands and serialises only outcomes without one. Using of here would pass the
             // result through the JSON writer.
             return Outcome::of_text(commands::validate_dsl_sequence(input, locale));
         }},
        {"get_patterns", Mode::sync,
         [](const A& a, C&) {
             // The locale stays optional all the way down, so the command function, not the table,
             // decides what an absent one means.
             return Outcome::of(commands::get_patterns(a.optional_text("locale")));
         }},
        {"analyze_dsl_patterns", Mode::sync,
         [](const A& a, C&) {
             std::string input = commands::edit_input_argument(a, "input");
             std::optional<std::string> locale = a.optional_text("locale");
             return Outcome::of(commands::analyze_dsl_patterns(input, locale));
         }},

        // The shell's own commands.
        {"greet", Mode::sync, [](const A& a, C&) { return Outcome::of(greet(a.text("name"))); }},
        {"set_window_title", Mode::async,
         [](const A& a, C& c) { return commands::set_window_title(*c.platform, a.text("title")); }},
        {"show_confirm_dialog", Mode::async,
         [](const A& a, C& c) {
             // Both texts are read before the dialog is called, so a bad "message" fails the call
             // without anything being shown.
             std::string title = a.text("title");
             std::string message = a.text("message");
             return Outcome::of(commands::show_confirm_dialog(*c.platform, title, message));
         }},

        // Projects and export. The file commands and the choosers run on the pool of file
        // work: a large file, a slow disk or a share that stops answering holds neither the
        // window nor the other commands.
        {"save_project", Mode::file,
         [](const A& a, C&) {
             // Path and project are both read before save_project is called, so a malformed
             // project fails the call before the file is touched.
             std::string path = a.path("path");
             commands::TovaliProject project = commands::project_argument(a, "project");
             // The optional holds the error, so a value here means failure and an empty one means
             // the project was saved.
             if (auto error = commands::save_project(path, project)) {
                 return Outcome::failure(*error);
             }
             // There is nothing to return, so the success reply carries JSON null.
             return Outcome::of(nullptr);
         }},
        {"load_project", Mode::file,
         [](const A& a, C&) {
             commands::LoadedProject loaded = commands::load_project(a.path("path"));
             // The error is used only when no project came back; the project must be tested before
             // it is dereferenced below.
             if (!loaded.project) return Outcome::failure(loaded.error);
             return Outcome::of(commands::to_json(*loaded.project));
         }},
        {"create_new_project", Mode::sync,
         [](const A& a, C&) {
             return Outcome::of(commands::to_json(commands::create_new_project(a.text("name"))));
         }},
        {"update_project_timestamp", Mode::sync,
         [](const A& a, C&) {
             commands::TovaliProject project = commands::project_argument(a, "project");
             // The project is a local of this call and is not needed again, so it is moved into
             // the command instead of copied.
             return Outcome::of(
                 commands::to_json(commands::update_project_timestamp(std::move(project))));
         }},
        {"export_prompt", Mode::file,
         [](const A& a, C&) {
             std::string path = a.path("path");
             std::string content = a.text("content");
             // Read before the export starts, so a format that cannot be read throws while the
             // target file is still untouched.
             commands::ExportFormat format = commands::export_format_argument(a, "format");
             // The export's result is answered as a value. Unlike save_project there is no failure
             // branch here, so the caller has to look inside the result.
             return Outcome::of(commands::to_json(commands::export_prompt(path, content, format)));
         }},
        {"export_project", Mode::file,
         [](const A& a, C&) {
             std::string path = a.path("path");
             commands::TovaliProject project = commands::project_argument(a, "project");
             // Read last: when the project is faulty too, the project's failure is the one
             // reported.
             std::string prompt = a.text("prompt");
             return Outcome::of(commands::to_json(commands::export_project(path, project, prompt)));
         }},
        {"show_save_dialog", Mode::file,
         [](const A& a, C& c) {
             std::string default_name = a.text("defaultName");
             // A chooser that returns no text gives a successful reply holding null, so the caller
             // tells it apart by the value and not by a failure. The other choosers answer the
             // same way.
             return Outcome::of(
                 text_or_null(commands::show_save_dialog(*c.platform, default_name)));
         }},
        {"show_open_dialog", Mode::file,
         [](const A&, C& c) {
             return Outcome::of(text_or_null(commands::show_open_dialog(*c.platform)));
         }},
        {"show_folder_dialog", Mode::file,
         [](const A&, C& c) {
             return Outcome::of(text_or_null(commands::show_folder_dialog(*c.platform)));
         }},
        {"show_export_dialog", Mode::file,
         [](const A& a, C& c) {
             std::string default_name = a.text("defaultName");
             // An unreadable format fails the call before the chooser opens, so the user is not
             // asked for a file name in vain.
             commands::ExportFormat format = commands::export_format_argument(a, "format");
             return Outcome::of(
                 text_or_null(commands::show_export_dialog(*c.platform, default_name, format)));
         }},
        {"scan_projects_folder", Mode::file,
         [](const A& a, C&) {
             commands::FolderScan scan = commands::scan_projects_folder(a.path("folderPath"));
             // The test is whether there is a list at all, not how long it is: a scan that yields
             // an empty list still answers as a success.
             if (!scan.entries) return Outcome::failure(scan.error);
             return Outcome::of(commands::to_json(*scan.entries));
         }},

        // Block templates and wizards: their files, then their dialogs.
        {"export_template", Mode::file,
         [](const A& a, C&) {
             std::string path = a.path("path");
             // Passed on as plain JSON; the table checks nothing about the template's shape.
             const Json& content = a.value("template");
             return Outcome::of(commands::to_json(commands::export_template(path, content)));
         }},
        {"import_template", Mode::file,
         [](const A& a, C&) {
             commands::ImportedTemplate imported = commands::import_template(a.path("path"));
             if (!imported.content) return Outcome::failure(imported.error);
             // The presence test above must come first, as this dereferences the content. It is
             // moved out because the local result ends with this call.
             return Outcome::of(std::move(*imported.content));
         }},
        {"get_wizard_templates", Mode::sync,
         [](const A& a, C&) {
             return Outcome::of(commands::get_wizard_templates(a.optional_text("locale")));
         }},
        {"export_custom_wizards", Mode::file,
         [](const A& a, C&) {
             std::string path = a.path("path");
             std::string data = a.text("data");
             // Returned without Outcome::of, so the command itself decides between success and
             // failure.
             return commands::export_custom_wizards(path, data);
         }},
        {"import_custom_wizards", Mode::file,
         [](const A& a, C&) { return commands::import_custom_wizards(a.path("path")); }},
        {"show_template_export_dialog", Mode::file,
         [](const A& a, C& c) {
             std::string default_name = a.text("defaultName");
             return Outcome::of(
                 text_or_null(commands::show_template_export_dialog(*c.platform, default_name)));
         }},
        {"show_template_import_dialog", Mode::file,
         [](const A&, C& c) {
             return Outcome::of(text_or_null(commands::show_template_import_dialog(*c.platform)));
         }},
        {"show_wizard_export_dialog", Mode::file,
         [](const A& a, C& c) {
             std::string default_name = a.text("defaultName");
             return Outcome::of(
                 text_or_null(commands::show_wizard_export_dialog(*c.platform, default_name)));
         }},
        {"show_wizard_import_dialog", Mode::file,
         [](const A&, C& c) {
             return Outcome::of(text_or_null(commands::show_wizard_import_dialog(*c.platform)));
         }},

        // API keys and AI providers. The key commands run on the pool for blocking work: the
        // credential store may wait minutes for the user to answer the keyring's password
        // prompt, and neither the window nor the other commands must wait for it.
        {"save_api_key", Mode::blocking,
         [](const A& a, C& c) {
             // Both texts are read before the services are looked up, so a missing key or provider
             // fails without reaching the credential store.
             std::string provider = a.text("provider");
             std::string api_key = a.text("apiKey");
             return Outcome::of(modules::api_keys::to_json(
                 commands::save_api_key(ai_services(c), provider, api_key)));
         }},
        {"get_api_key", Mode::blocking,
         [](const A& a, C& c) {
             // A provider with no key answers null as a success; has_api_key below answers the
             // same question without sending the key back.
             return Outcome::of(
                 text_or_null(commands::get_api_key(ai_services(c), a.text("provider"))));
         }},
        {"has_api_key", Mode::blocking,
         [](const A& a, C& c) {
             return Outcome::of(commands::has_api_key(ai_services(c), a.text("provider")));
         }},
        {"delete_api_key", Mode::blocking,
         [](const A& a, C& c) {
             return Outcome::of(modules::api_keys::to_json(
                 commands::delete_api_key(ai_services(c), a.text("provider"))));
         }},
        {"list_api_keys", Mode::blocking,
         [](const A&, C& c) { return Outcome::of(commands::list_api_keys(ai_services(c))); }},
        {"get_ai_providers", Mode::sync,
         [](const A&, C&) { return Outcome::of(commands::get_ai_providers()); }},
        {"send_to_ai", Mode::async,
         [](const A& a, C& c) {
             std::string provider = a.text("provider");
             std::string prompt = a.text("prompt");
             // Stays empty when no model is given, and is handed on that way for send_to_ai to
             // settle.
             std::optional<std::string> model = a.optional_text("model");
             return Outcome::of(modules::ai_client::to_json(
                 commands::send_to_ai(ai_services(c), provider, prompt, model)));
         }},
        {"send_to_multiple_ai", Mode::async,
         [](const A& a, C& c) {
             std::string prompt = a.text("prompt");
             std::vector<commands::AiCompareRequest> requests =
                 commands::compare_requests_argument(a, "requests");
             // Optional, and read last, so a bad listing is reported only once the prompt and the
             // requests have been accepted. It is passed on as an optional, which keeps an absent
             // listing distinct from the number 0.
             const std::optional<std::uint64_t> listing = a.optional_u64("listing");
             return Outcome::of(commands::to_json(
                 commands::send_to_multiple_ai(ai_services(c), prompt, requests, listing)));
         }},
        {"analyze_text_with_ai", Mode::async,
         [](const A& a, C& c) {
             std::string provider = a.text("provider");
             std::string text = a.text("text");
             // Required here, unlike the optional locale of the validation and pattern commands:
             // leaving it out fails the call.
             std::string locale = a.text("locale");
             return Outcome::of(modules::ai_client::to_json(
                 commands::analyze_text_with_ai(ai_services(c), provider, text, locale)));
         }},

        // Sharing by QR code. Saving and reading an image are file work, as the project files
        // are; the reading of a picture has a time budget and a turn of its own.
        {"generate_qr_code", Mode::sync,
         [](const A& a, C&) {
             // The same three texts, in the same order, as save_qr_code reads below. That one adds
             // only the path, so a change to these arguments most likely belongs in both entries.
             std::string name = a.text("name");
             std::string workspace_state = a.text("workspaceState");
             std::string locale = a.text("locale");
             return Outcome::of(modules::qr_share::to_json(
                 commands::generate_qr_code(name, workspace_state, locale)));
         }},
        {"save_qr_code", Mode::file,
         [](const A& a, C&) {
             std::string name = a.text("name");
             std::string workspace_state = a.text("workspaceState");
             std::string locale = a.text("locale");
             // The path comes after the shared texts, so with several bad arguments a fault in
             // those is reported first.
             std::string path = a.path("path");
             return Outcome::of(modules::qr_share::to_json(
                 commands::save_qr_code(name, workspace_state, locale, path)));
         }},
        {"decode_qr_code", Mode::file,
         [](const A& a, C&) {
             return Outcome::of(
                 modules::qr_share::to_json(commands::decode_qr_code(a.path("path"))));
         }},
        {"show_qr_save_dialog", Mode::file,
         [](const A& a, C& c) {
             std::string default_name = a.text("defaultName");
             return Outcome::of(
                 text_or_null(commands::show_qr_save_dialog(*c.platform, default_name)));
         }},
        {"show_qr_open_dialog", Mode::file,
         [](const A&, C& c) {
             return Outcome::of(text_or_null(commands::show_qr_open_dialog(*c.platform)));
         }},

        // Sharing on the LAN.
        {"get_lan_peers", Mode::sync,
         [](const A&, C& c) { return Outcome::of(commands::get_lan_peers(*c.state)); }},
        {"get_lan_sharing_status", Mode::sync,
         [](const A&, C& c) { return Outcome::of(commands::get_lan_sharing_status(*c.state)); }},
        {"get_pending_transfers", Mode::sync,
         [](const A&, C& c) { return Outcome::of(commands::get_pending_transfers(*c.state)); }},
        {"start_lan_sharing", Mode::async,
         [](const A&, C& c) { return commands::start_lan_sharing(*c.state); }},
        {"stop_lan_sharing", Mode::async,
         [](const A&, C& c) { return Outcome::of(to_json(commands::stop_lan_sharing(*c.state))); }},
        {"send_project_to_peer", Mode::blocking,
         [](const A& a, C& c) {
             // The arguments are read outside the try, so a bad one reaches the dispatcher with
             // its own text and without the prefix added below.
             std::string address = a.text("peerAddress");
             // Read as a 16-bit number, the range of a TCP or UDP port, so no narrowing is needed
             // when it is passed on.
             std::uint16_t port = a.u16("peerPort");
             std::string name = a.text("projectName");
             std::string data = a.text("projectData");
             try {
                 return Outcome::of(
                     to_json(commands::send_project_to_peer(*c.state, address, port, name, data)));
             } catch (const std::exception& e) {
                 // Adds the prefix that tells a thrown error from a result the transfer reports
                 // itself: an exception saying "timed out" answers "Send task failed: timed out".
                 // Without this catch the dispatcher would still answer, but with the bare text.
                 return Outcome::failure(std::string("Send task failed: ") + e.what());
             }
         }},
        {"accept_transfer", Mode::blocking,
         [](const A& a, C& c) {
             // Kept outside the try for the same reason as in send_project_to_peer: a missing
             // offer id must not read as a failed accept task.
             std::string offer_id = a.text("offerId");
             try {
                 return Outcome::of(commands::accept_transfer(*c.state, offer_id));
             } catch (const std::exception& e) {
                 return Outcome::failure(std::string("Accept task failed: ") + e.what());
             }
         }},
        {"reject_transfer", Mode::blocking,
         [](const A& a, C& c) {
             // Has no try of its own, so an exception from the command is answered by the
             // dispatcher with its plain text.
             return Outcome::of(to_json(commands::reject_transfer(*c.state, a.text("offerId"))));
         }},
    };
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
    // Built on the first call; C++ makes the initialisation of a local static happen once even
    // when several threads arrive together. The vector is const and never resized, so the
    // dispatcher can queue a pointer to an entry and use it later on a pool thread.
    static const std::vector<CommandEntry> table = make_table();
    return table;
}

const CommandEntry* find_command(std::string_view name) {
    // Must stay a reference: with a copy, the pointer returned below would dangle as soon as this
    // function ended.
    const auto& table = command_table();
    // A linear scan with exact, case-sensitive comparison, so "Greet" does not find "greet". If a
    // name were entered twice, the earlier entry would win and the later one could not be reached.
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const CommandEntry& e) { return e.name == name; });
    // The address of the element inside the static table, not of a copy. The nullptr is what
    // is_command and the dispatcher test to recognise an unknown name.
    return it == table.end() ? nullptr : &*it;
}

}  // namespace tovali
