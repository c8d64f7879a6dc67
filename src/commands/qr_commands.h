// The QR sharing commands: make the work's QR code (shown or saved as PNG), read work back
// from such an image, and the two file dialogs that choose the image.
#pragma once

#include <optional>
#include <string>

#include "modules/qr_share/qr_share.h"
#include "platform/platform.h"

namespace tovali::commands {

modules::qr_share::QrGenerateResult generate_qr_code(const std::string& name,
                                                     const std::string& workspace_state,
                                                     const std::string& locale);

modules::qr_share::QrGenerateResult save_qr_code(const std::string& name,
                                                 const std::string& workspace_state,
                                                 const std::string& locale,
                                                 const std::string& path);

modules::qr_share::QrDecodeResult decode_qr_code(const std::string& path);

// Asks where to save the image, proposing `default_name` followed by ".png"; the answer
// gets ".png" appended when its lower-cased text does not end with it (asking before that
// replaces an existing file). Null when the user cancels.
std::optional<std::string> show_qr_save_dialog(Platform& platform, const std::string& default_name);

// Asks for one image to read; the chosen path unchanged, or null.
std::optional<std::string> show_qr_open_dialog(Platform& platform);

}  // namespace tovali::commands
