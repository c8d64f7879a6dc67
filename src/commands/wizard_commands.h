// The wizard commands: the built-in wizards of a language, and the custom wizard file, whose
// text the page builds and parses; the back end only moves it.
#pragma once

#include <optional>
#include <string>

#include "json/command_args.h"
#include "json/json.h"
#include "platform/platform.h"

namespace tovali::commands {

// The three built-in wizards of `locale` as a JSON array: exactly "en" and "fr" pick theirs,
// anything else (absent included) the Japanese ones.
Json get_wizard_templates(const std::optional<std::string>& locale);

// Writes `data` to `path` unchanged, replacing any file there. Null, or fails with
// "Failed to write wizard file: {system error}".
Outcome export_custom_wizards(const std::string& path, const std::string& data);

// The whole text of the file at `path`, unparsed. Fails with "File not found: {path}" or
// "Failed to read wizard file: {reason}" (the system's error, a file that is not a regular
// one, or one larger than `kMaxSmallFileBytes`).
Outcome import_custom_wizards(const std::string& path);

// Asks where to export the custom wizards, proposing `default_name`; the answer gets ".json"
// appended when its lower-cased text does not end with it. Null when the user cancels.
std::optional<std::string> show_wizard_export_dialog(Platform& platform,
                                                     const std::string& default_name);

// Asks for a custom wizard file; the chosen path unchanged, or null.
std::optional<std::string> show_wizard_import_dialog(Platform& platform);

}  // namespace tovali::commands
