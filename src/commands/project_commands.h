// The project commands: create, load, save and re-stamp the project document.
#pragma once

#include <optional>
#include <string>

#include "commands/project.h"
#include "json/command_args.h"

namespace tovali::commands {

// The project file extension, tested on the lower-cased path.
inline constexpr const char* kProjectExtension = ".tovali";

// True when the fully lower-cased `path` ends with ".tovali".
bool has_project_extension(const std::string& path);

// A new document named `name`, created and modified now, empty workspace, view at 0, 0
// and zoom 1.0.
TovaliProject create_new_project(const std::string& name);

// What `load_project` answers: the document, or the failure text.
struct LoadedProject {
    std::optional<TovaliProject> project;
    std::string error;
};

// Reads the document of the project file at `path`.
LoadedProject load_project(const std::string& path);

// Writes `project` in the file form to `path`, replacing the file as a whole; nullopt on
// success, or the failure text.
std::optional<std::string> save_project(const std::string& path, const TovaliProject& project);

// `project` with `modifiedAt` set to now.
TovaliProject update_project_timestamp(TovaliProject project);

// The argument `key` read as a document; fails the call with the reader's message.
TovaliProject project_argument(const CommandArgs& args, const char* key);

}  // namespace tovali::commands
