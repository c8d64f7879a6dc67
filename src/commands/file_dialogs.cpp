#include "commands/file_dialogs.h"

#include <sys/stat.h>

#include <filesystem>

#include "commands/project_commands.h"
#include "modules/validation/lower_case.h"

namespace tovali::commands {

namespace {

bool ends_with_ignoring_case(const std::string& path, const std::string& ending) {
    return modules::validation::to_lower(path).ends_with(ending);
}

}  // namespace

std::optional<std::string> with_ending(Platform& platform, const std::string& chosen,
                                       const std::string& ending) {
    if (ends_with_ignoring_case(chosen, ending)) return chosen;
    std::string path = chosen + ending;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return path;
    std::string name = std::filesystem::path(path).filename().string();
    std::string message =
        "A file named \"" + name + "\" already exists. Do you want to replace it?";
    if (platform.confirm("Replace File", message, MessageLevel::warning)) return path;
    return std::nullopt;
}

std::optional<std::string> show_save_dialog(Platform& platform, const std::string& default_name) {
    // 1. The request; the proposed name carries the extension so that the dialog's own
    // overwrite question is about the file that will be written.
    FileDialogOptions options;
    options.title = "Save Project";
    options.default_name = default_name;
    if (!default_name.empty() && !has_project_extension(default_name)) {
        options.default_name += kProjectExtension;
    }
    options.filters = {{"Tovali Project", {"tovali"}}};

    // 2.-3. Show it; null on cancel.
    std::optional<std::string> chosen = platform.save_file(options);
    if (!chosen) return std::nullopt;

    // 4. The path, ending with the extension.
    return with_ending(platform, *chosen, kProjectExtension);
}

std::optional<std::string> show_open_dialog(Platform& platform) {
    FileDialogOptions options;
    options.title = "Open Project";
    options.filters = {{"Tovali Project", {"tovali"}}};
    // Any chosen path unchanged: `load_project` tests it.
    return platform.open_file(options);
}

std::optional<std::string> show_folder_dialog(Platform& platform) {
    FileDialogOptions options;
    options.title = "Select Folder to Scan";
    return platform.pick_folder(options);
}

std::optional<std::string> show_export_dialog(Platform& platform, const std::string& default_name,
                                              ExportFormat format) {
    // 1.-2. The format's filter and extension; the proposed name carries the extension.
    const ExportFormatRow& row = export_format_row(format);
    std::string ending = "." + std::string(row.extension);
    FileDialogOptions options;
    options.title = "Export";
    options.default_name = default_name + ending;
    options.filters = {{std::string(row.filter_name), {std::string(row.extension)}}};

    // 3.-4. Show it; null on cancel.
    std::optional<std::string> chosen = platform.save_file(options);
    if (!chosen) return std::nullopt;

    // 5. The path, ending with the extension.
    return with_ending(platform, *chosen, ending);
}

}  // namespace tovali::commands
