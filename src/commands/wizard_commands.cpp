#include "commands/wizard_commands.h"

#include "commands/file_dialogs.h"
#include "io/file_io.h"
#include "modules/wizard/wizard.h"

namespace tovali::commands {

namespace {

namespace wizard = modules::wizard;

constexpr const char* kWizardFilterName = "Wizard JSON";
constexpr const char* kWizardExtension = "json";

FileDialogOptions wizard_file_dialog(const char* title) {
    FileDialogOptions options;
    options.title = title;
    options.filters = {{kWizardFilterName, {kWizardExtension}}};
    return options;
}

}  // namespace

Json get_wizard_templates(const std::optional<std::string>& locale) {
    // Compared whole and exactly: "EN", "en-US" and "" all give the Japanese set.
    const std::string code = locale.value_or("ja");
    std::vector<wizard::WizardTemplate> wizards = code == "en"   ? wizard::get_wizard_templates_en()
                                                  : code == "fr" ? wizard::get_wizard_templates_fr()
                                                                 : wizard::get_wizard_templates();
    Json json = Json::array();
    for (const auto& item : wizards) json.push_back(wizard::to_json(item));
    return json;
}

Outcome export_custom_wizards(const std::string& path, const std::string& data) {
    // Neither the extension nor the content is tested: the page wrote the text.
    if (auto error = write_file_atomically(path, data)) {
        return Outcome::failure("Failed to write wizard file: " + *error);
    }
    return Outcome::of(nullptr);
}

Outcome import_custom_wizards(const std::string& path) {
    // 1. Existence, following symbolic links. Only a missing entry is "not found"; a link
    // loop or a folder that may not be searched says what it is.
    if (auto failure = look_up_file(path)) {
        if (failure->missing) return Outcome::failure("File not found: " + path);
        return Outcome::failure("Failed to read wizard file: " + failure->reason);
    }

    // 2. The whole file as UTF-8 text, unparsed: the page reads it. Wizard files take
    // kilobytes: a larger one is refused before it is read or handed to the page.
    std::string error;
    std::optional<std::string> text = read_text_file(path, &error, kMaxSmallFileBytes);
    if (!text) return Outcome::failure("Failed to read wizard file: " + error);
    return Outcome::of(std::move(*text));
}

std::optional<std::string> show_wizard_export_dialog(Platform& platform,
                                                     const std::string& default_name) {
    // 1.-2. Show the save dialog; null on cancel.
    FileDialogOptions options = wizard_file_dialog("Export Custom Wizards");
    options.default_name = default_name;
    std::optional<std::string> chosen = platform.save_file(options);
    if (!chosen) return std::nullopt;

    // 3.-4. The path, ending with the extension.
    return with_ending(platform, *chosen, std::string(".") + kWizardExtension);
}

std::optional<std::string> show_wizard_import_dialog(Platform& platform) {
    // Any chosen path unchanged: the page tells a file that is not a wizard file.
    return platform.open_file(wizard_file_dialog("Import Custom Wizards"));
}

}  // namespace tovali::commands
