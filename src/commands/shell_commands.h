// The shell's own commands: the window title, the confirm dialog and the greeting.
#pragma once

#include <string>

#include "json/command_args.h"
#include "platform/platform.h"

namespace tovali {

// "Hello, {name}! Welcome to Tovali."
std::string greet(const std::string& name);

namespace commands {

// Sets the window title unchanged; null, or the platform's error text.
Outcome set_window_title(Platform& platform, const std::string& title);

// A warning-level OK/Cancel dialog; true only for OK.
bool show_confirm_dialog(Platform& platform, const std::string& title, const std::string& message);

}  // namespace commands
}  // namespace tovali
