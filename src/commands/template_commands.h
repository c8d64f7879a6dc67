// The block template file: writing the content the page built, reading a file back after
// checking its type marker, and the two file dialogs that choose where.
#pragma once

#include <optional>
#include <string>

#include "commands/export_commands.h"
#include "json/json.h"
#include "platform/platform.h"

namespace tovali::commands {

// The template file extension, tested on the lower-cased path.
inline constexpr const char* kTemplateExtension = ".tovali-template";

// True when the fully lower-cased `path` ends with ".tovali-template".
bool has_template_extension(const std::string& path);

// The file text of `content`: pretty, every object's members in byte order of their keys.
std::string template_file_text(Json content);

// Writes `content` (any JSON value) to `path`, replacing the file as a whole. Failures are
// reported in the result, never as a failed call.
ExportResult export_template(const std::string& path, const Json& content);

// What `import_template` answers: the whole parsed file, or the failure text.
struct ImportedTemplate {
    std::optional<Json> content;
    std::string error;
};

// Reads the template file at `path` (at most `kMaxSmallFileBytes`, refused before parsing)
// and checks its type marker and template member.
ImportedTemplate import_template(const std::string& path);

// Asks where to export a template, proposing `default_name` with the extension; the answer
// gets the extension appended when its lower-cased text lacks it. Null when cancelled.
std::optional<std::string> show_template_export_dialog(Platform& platform,
                                                       const std::string& default_name);

// Asks for a template file to import; the chosen path unchanged, or null.
std::optional<std::string> show_template_import_dialog(Platform& platform);

}  // namespace tovali::commands
