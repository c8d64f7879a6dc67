// Routes the page's calls: the program's own commands go to the dispatcher; framework
// commands ("plugin:" prefix) pass the window's permission check and reach the few the
// shell implements (the page's alert and confirm, and reading the window's title and size).
#pragma once

#include <string>
#include <string_view>

#include "main/dispatcher.h"
#include "shell/webview_window.h"

namespace tovali::shell {

// The application's own pages; every other page gets no command at all.
inline constexpr std::string_view kAppPagePrefix = "tovali://app/";

bool is_app_page(std::string_view uri);

class Bridge {
  public:
    // `context.platform` and `context.workers` must be set: dialogs wait on a worker.
    Bridge(DispatchContext& context, const WebViewWindow& window, std::string product_name);

    // Answers `call` exactly once through `respond`, before returning or later from a
    // worker thread.
    void handle(const BridgeCall& call, const Responder& respond);

  private:
    void framework_command(const BridgeCall& call, const Responder& respond);
    void dialog_command(const BridgeCall& call, const Responder& respond);

    DispatchContext& context_;
    const WebViewWindow& window_;
    std::string product_name_;
};

}  // namespace tovali::shell
