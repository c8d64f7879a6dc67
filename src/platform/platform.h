// What the back end needs of the desktop around it: the calling window and native dialogs.
//
// The GTK shell implements this interface; the headless host and the tests use doubles.
// Every method may be called from a worker thread and blocks that thread until the answer
// is known; an implementation does its UI work on its own main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovali {

enum class MessageLevel { info, warning, error };

struct FileFilter {
    std::string name;                     // e.g. "Tovali Project"
    std::vector<std::string> extensions;  // without the dot, e.g. {"tovali"}
};

struct FileDialogOptions {
    std::string title;                // empty: the platform's default title
    std::string default_name;         // proposed file name (save dialogs)
    std::vector<FileFilter> filters;  // empty: every file
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Sets the title of the application's window. Returns an error text when the window
    // cannot be retitled (for example because it is closing).
    virtual std::optional<std::string> set_window_title(const std::string& title) = 0;

    // A modal message box with OK and Cancel; true when the user chose OK.
    virtual bool confirm(const std::string& title, const std::string& message,
                         MessageLevel level) = 0;

    // A modal message box with one OK button; returns when it is closed.
    virtual void message(const std::string& title, const std::string& message,
                         MessageLevel level) = 0;

    // Native file dialogs; nullopt when the user cancels.
    virtual std::optional<std::string> save_file(const FileDialogOptions& options) = 0;
    virtual std::optional<std::string> open_file(const FileDialogOptions& options) = 0;
    virtual std::optional<std::string> pick_folder(const FileDialogOptions& options) = 0;
};

}  // namespace tovali
