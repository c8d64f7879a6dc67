#include "commands/template_commands.h"

#include "commands/file_dialogs.h"
#include "io/file_io.h"
#include "modules/validation/lower_case.h"

namespace tovali::commands {

namespace {

const FileFilter kTemplateFilter{"Tovali Template", {"tovali-template"}};

}  // namespace

bool has_template_extension(const std::string& path) {
    return modules::validation::to_lower(path).ends_with(kTemplateExtension);
}

std::string template_file_text(Json content) {
    // Values read from the bridge are sorted already; a value built by hand may not be.
    sort_keys(content);
    return to_json_pretty(content);
}

ExportResult export_template(const std::string& path, const Json& content) {
    // 1. Extension, on the text alone; nothing is written otherwise.
    if (!has_template_extension(path)) {
        return {false, std::nullopt, "File must have .tovali-template extension"};
    }

    // 2. The file form. Our writer cannot fail on a value the reader accepted, so the
    // serialization failure of the file format has no path here.
    std::string text = template_file_text(content);

    // 3. Replace the file as a whole, never leaving it half written.
    if (auto error = write_file_atomically(path, text)) {
        return {false, std::nullopt, "Failed to write file: " + *error};
    }

    // 4. The path as received.
    return {true, path, "Template export successful"};
}

ImportedTemplate import_template(const std::string& path) {
    // 1. Extension, on the text alone.
    if (!has_template_extension(path)) {
        return {std::nullopt, "File must have .tovali-template extension"};
    }

    // 2. Existence, following symbolic links. Only a missing entry is "not found"; a link
    // loop or a folder that may not be searched says what it is.
    if (auto failure = look_up_file(path)) {
        if (failure->missing) return {std::nullopt, "File not found: " + path};
        return {std::nullopt, "Failed to read file: " + failure->reason};
    }

    // 3. The whole file as UTF-8 text, through the one bounded reader: a template file
    // comes from anywhere, and a FIFO, a device or a huge file must not hang the program.
    // Templates take kilobytes: a larger file is refused before it is read, so the parse
    // below never holds more than a bounded tree.
    std::string read_error;
    std::optional<std::string> text = read_text_file(path, &read_error, kMaxSmallFileBytes);
    if (!text) return {std::nullopt, "Failed to read file: " + read_error};

    // 4. One JSON value.
    JsonError parse_error;
    std::optional<Json> content = parse_json(*text, &parse_error);
    if (!content) return {std::nullopt, "Failed to parse template file: " + parse_error.message};

    // 5. The type marker, exactly.
    const Json* type =
        content->is_object() && content->contains("type") ? &(*content)["type"] : nullptr;
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "tovali-template") {
        return {std::nullopt, "Invalid template file format: missing or incorrect type field"};
    }

    // 6. The template itself, of any kind (the page checks what it holds).
    if (!content->contains("template")) {
        return {std::nullopt, "Invalid template file format: missing template data"};
    }

    // 7. Everything, unchanged.
    return {std::move(content), {}};
}

std::optional<std::string> show_template_export_dialog(Platform& platform,
                                                       const std::string& default_name) {
    // 1.-2. The proposed name carries the extension, so that the dialog's own overwrite
    // question is about the file that will be written.
    FileDialogOptions options;
    options.title = "Export Template";
    options.default_name = default_name + kTemplateExtension;
    options.filters = {kTemplateFilter};

    // 3. Null on cancel.
    std::optional<std::string> chosen = platform.save_file(options);
    if (!chosen) return std::nullopt;

    // 4. The path, ending with the extension.
    return with_ending(platform, *chosen, kTemplateExtension);
}

std::optional<std::string> show_template_import_dialog(Platform& platform) {
    FileDialogOptions options;
    options.title = "Import Template";
    options.filters = {kTemplateFilter};
    // Any chosen path unchanged: `import_template` tests it.
    return platform.open_file(options);
}

}  // namespace tovali::commands
