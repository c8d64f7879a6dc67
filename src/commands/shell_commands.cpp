#include "commands/shell_commands.h"

namespace tovali {

std::string greet(const std::string& name) {
    // Plain concatenation: braces or percent signs in the name are not format codes.
    return "Hello, " + name + "! Welcome to Tovali.";
}

namespace commands {

Outcome set_window_title(Platform& platform, const std::string& title) {
    if (auto error = platform.set_window_title(title)) return Outcome::failure(*error);
    return Outcome::of(nullptr);
}

bool show_confirm_dialog(Platform& platform, const std::string& title, const std::string& message) {
    return platform.confirm(title, message, MessageLevel::warning);
}

}  // namespace commands
}  // namespace tovali
