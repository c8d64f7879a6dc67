// The save and open dialogs of project files and the export dialog: they only choose a
// path; the project and export commands read and write.
#pragma once

#include <optional>
#include <string>

#include "commands/export_commands.h"
#include "platform/platform.h"

namespace tovali::commands {

// The path a save dialog answered, made to end with `ending` (such as ".tovali"; letter case
// ignored). The dialog asked about replacing the file the user named, not the one that
// appending makes: when that one already exists, it is only answered after the user has
// agreed to replace it (otherwise null, as for a cancel).
std::optional<std::string> with_ending(Platform& platform, const std::string& chosen,
                                       const std::string& ending);

// Asks where to save a project. The dialog proposes `default_name` (with ".tovali" added
// when it lacks it); the answer gets ".tovali" appended when its lower-cased text does not
// end with it. Null when the user cancels.
std::optional<std::string> show_save_dialog(Platform& platform, const std::string& default_name);

// Asks for a project file to open; the chosen path unchanged, or null.
std::optional<std::string> show_open_dialog(Platform& platform);

// Asks for a folder to scan for projects; the chosen folder's path, or null.
std::optional<std::string> show_folder_dialog(Platform& platform);

// Asks where to export in `format`, proposing `default_name` with the format's extension;
// the answer gets the extension appended when it lacks it. Null when the user cancels.
std::optional<std::string> show_export_dialog(Platform& platform, const std::string& default_name,
                                              ExportFormat format);

}  // namespace tovali::commands
