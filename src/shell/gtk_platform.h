// Native dialogs and the window title on GTK.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace tovali::shell {

// Every `Platform` method may be called from any thread: it does its GTK work on the main
// thread and blocks the caller until the answer is known. Dialogs are modal to the window.
class GtkPlatform final : public Platform {
  public:
    GtkPlatform();
    ~GtkPlatform() override;

    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    // Main thread: dialogs and the title go to `window` from now on. `content` (the web
    // view) shows no tooltip while a dialog is open.
    void attach(GtkWindow* window, GtkWidget* content);
    // Main thread, when the window goes away: open dialogs close and answer as cancelled,
    // later requests answer at once (cancelled, or an error for the title).
    void detach();
    // Main thread: `changed` runs on the main thread with true when a dialog opens while
    // none was open, and with false once the last open one has closed; not after `detach`.
    void on_dialogs_open(std::function<void(bool open)> changed);

    // Main thread: an OK/Cancel question that does not block; `done` runs on the main
    // thread with the answer (false when the window goes away first).
    void confirm_async(const std::string& title, const std::string& message, MessageLevel level,
                       std::function<void(bool)> done);
    // Main thread: an OK box that does not block; `done` runs once it is closed.
    void message_async(const std::string& title, const std::string& message,
                       std::function<void()> done);
    // Main thread: asks for a line of text, `initial` filled in; `done` gets the text on OK,
    // nullopt on Cancel, Escape or when the window goes away first.
    void prompt_async(const std::string& title, const std::string& message,
                      const std::string& initial,
                      std::function<void(std::optional<std::string>)> done);

    std::optional<std::string> set_window_title(const std::string& title) override;
    bool confirm(const std::string& title, const std::string& message, MessageLevel level) override;
    void message(const std::string& title, const std::string& message, MessageLevel level) override;
    std::optional<std::string> save_file(const FileDialogOptions& options) override;
    std::optional<std::string> open_file(const FileDialogOptions& options) override;
    std::optional<std::string> pick_folder(const FileDialogOptions& options) override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tovali::shell
