// A platform without a window: every dialog is answered as if the user cancelled it.
#pragma once

#include "platform/platform.h"

namespace tovali {

class NullPlatform : public Platform {
  public:
    std::optional<std::string> set_window_title(const std::string&) override {
        return std::nullopt;
    }
    bool confirm(const std::string&, const std::string&, MessageLevel) override { return false; }
    void message(const std::string&, const std::string&, MessageLevel) override {}
    std::optional<std::string> save_file(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> open_file(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> pick_folder(const FileDialogOptions&) override {
        return std::nullopt;
    }
};

}  // namespace tovali
