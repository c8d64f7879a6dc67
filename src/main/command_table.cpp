#include "main/command_table.h"

#include <algorithm>

#include "commands/prompt_commands.h"
#include "commands/shell_commands.h"
#include "commands/validation_commands.h"

namespace tovali {

namespace {

std::vector<CommandEntry> make_table() {
    using C = DispatchContext;
    using A = CommandArgs;
    return {
        // Prompt generation.
        {"generate_prompt_from_text", Mode::sync,
         [](const A& a, C&) {
             return Outcome::of(commands::generate_prompt_from_text(a.text("input")));
         }},
        {"generate_raw_prompt_from_text", Mode::sync,
         [](const A& a, C&) {
             return Outcome::of(commands::generate_raw_prompt_from_text(a.text("input")));
         }},

        // Language engine: validation and sentence patterns.
        {"validate_dsl_sequence", Mode::sync,
         [](const A& a, C&) {
             std::string input = a.text("input");
             std::optional<std::string> locale = a.optional_text("locale");
             return Outcome::of(commands::validate_dsl_sequence(input, locale));
         }},
        {"get_patterns", Mode::sync,
         [](const A& a, C&) {
             return Outcome::of(commands::get_patterns(a.optional_text("locale")));
         }},
        {"analyze_dsl_patterns", Mode::sync,
         [](const A& a, C&) {
             std::string input = a.text("input");
             std::optional<std::string> locale = a.optional_text("locale");
             return Outcome::of(commands::analyze_dsl_patterns(input, locale));
         }},

        // The shell's own commands.
        {"greet", Mode::sync, [](const A& a, C&) { return Outcome::of(greet(a.text("name"))); }},
        {"set_window_title", Mode::async,
         [](const A& a, C& c) { return commands::set_window_title(*c.platform, a.text("title")); }},
        {"show_confirm_dialog", Mode::async,
         [](const A& a, C& c) {
             std::string title = a.text("title");
             std::string message = a.text("message");
             return Outcome::of(commands::show_confirm_dialog(*c.platform, title, message));
         }},
    };
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
    static const std::vector<CommandEntry> table = make_table();
    return table;
}

const CommandEntry* find_command(std::string_view name) {
    const auto& table = command_table();
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const CommandEntry& e) { return e.name == name; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace tovali
