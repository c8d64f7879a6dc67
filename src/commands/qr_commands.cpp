/*
 * Passes QR code making, saving and decoding on to the `qr_share` module, and asks the platform
 * for the image's path. The dialogs only choose a path: they neither write nor read the image, so
 * the caller hands their answer to `save_qr_code` or `decode_qr_code`.
 */
#include "commands/qr_commands.h"

#include "commands/file_dialogs.h"

namespace tovali::commands {

namespace {

// Shared by both dialogs, so saving and opening offer the same kind of file.
const FileFilter kPngFilter = {"PNG Images", {"png"}};

}  // namespace

modules::qr_share::QrGenerateResult generate_qr_code(const std::string& name,
                                                     const std::string& workspace_state,
                                                     const std::string& locale) {
    return modules::qr_share::generate_qr_from_prompt(name, workspace_state, locale);
}

modules::qr_share::QrGenerateResult save_qr_code(const std::string& name,
                                                 const std::string& workspace_state,
                                                 const std::string& locale,
                                                 const std::string& path) {
    return modules::qr_share::save_qr_to_file(name, workspace_state, locale, path);
}

modules::qr_share::QrDecodeResult decode_qr_code(const std::string& path) {
    return modules::qr_share::decode_qr_from_file(path);
}

std::optional<std::string> show_qr_save_dialog(Platform& platform,
                                               const std::string& default_name) {
    FileDialogOptions options;
    options.title = "Save QR Code";
    // The name "lesson" is proposed as "lesson.png".
    options.default_name = default_name + ".png";
    options.filters = {kPngFilter};
    std::optional<std::string> chosen = platform.save_file(options);
    // A cancel ends here, before the path's ending is looked at.
    if (!chosen) return std::nullopt;
    // The user may have typed another name, so the ending is tested again on the answer.
    return with_ending(platform, *chosen, ".png");
}

std::optional<std::string> show_qr_open_dialog(Platform& platform) {
    FileDialogOptions options;
    options.title = "Open QR Code Image";
    options.filters = {kPngFilter};
    return platform.open_file(options);
}

}  // namespace tovali::commands
