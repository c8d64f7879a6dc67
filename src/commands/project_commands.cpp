#include "commands/project_commands.h"

#include <cstdint>

#include "commands/chrono.h"
#include "io/file_io.h"
#include "modules/validation/lower_case.h"

namespace tovali::commands {

bool has_project_extension(const std::string& path) {
    std::string lower = modules::validation::to_lower(path);
    return lower.ends_with(kProjectExtension);
}

TovaliProject create_new_project(const std::string& name) {
    // 1. One reading of the clock for both times.
    std::string now = chrono_now();

    // 2. The document.
    TovaliProject project;
    project.version = "1.0.0";
    project.metadata.name = name;
    project.metadata.created_at = now;
    project.metadata.modified_at = now;
    project.workspace = Json::object();
    project.settings = Json::object();
    project.settings["scrollX"] = std::uint64_t{0};
    project.settings["scrollY"] = std::uint64_t{0};
    project.settings["zoom"] = 1.0;
    return project;
}

LoadedProject load_project(const std::string& path) {
    // 1. Existence, following symbolic links. Only a missing entry is "not found"; a link
    // loop or a folder that may not be searched says what it is.
    if (auto failure = look_up_file(path)) {
        if (failure->missing) return {std::nullopt, "File not found: " + path};
        return {std::nullopt, "Failed to read file: " + failure->reason};
    }

    // 2. Extension, on the text alone.
    if (!has_project_extension(path)) return {std::nullopt, "File must have .tovali extension"};

    // 3. The whole file as UTF-8 text: a regular file of at most 64 MiB.
    std::string read_error;
    std::optional<std::string> text = read_text_file(path, &read_error);
    if (!text) return {std::nullopt, "Failed to read file: " + read_error};

    // 4. The document.
    JsonError parse_error;
    std::optional<TovaliProject> project = project_from_text(*text, &parse_error);
    if (!project) return {std::nullopt, "Failed to parse project file: " + parse_error.message};
    return {std::move(project), {}};
}

std::optional<std::string> save_project(const std::string& path, const TovaliProject& project) {
    // 1. Extension; the file itself is tested by the atomic write.
    if (!has_project_extension(path)) return "File must have .tovali extension";

    // 2. The file form in memory. Writing a held document cannot fail.
    std::string text = project_file_text(project);

    // 3. Replace the file as a whole, never leaving it half written.
    if (auto error = write_file_atomically(path, text)) return "Failed to write file: " + *error;
    return std::nullopt;
}

TovaliProject update_project_timestamp(TovaliProject project) {
    project.metadata.modified_at = chrono_now();
    return project;
}

TovaliProject project_argument(const CommandArgs& args, const char* key) {
    JsonError error;
    std::optional<TovaliProject> project = project_from_json(args.value(key), &error);
    if (!project) args.fail(key, error.message);
    return std::move(*project);
}

}  // namespace tovali::commands
