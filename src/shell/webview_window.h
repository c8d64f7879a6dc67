// A window with a web view: what the rest of the shell needs of it, with no GUI types.
#pragma once

#include <functional>
#include <string>

#include "main/dispatcher.h"

namespace tovali::shell {

struct Size {
    int width = 0;
    int height = 0;
};

// One call from the page: a command name, its argument object as JSON text and the
// address of the frame that sent it (not only the top-level page's).
struct BridgeCall {
    std::string command;
    std::string args_json;
    std::string frame_uri;
};

// Receives every call from the page on the main thread. `respond` may be called once, on
// any thread; the window delivers the answer on its main thread.
using CallHandler = std::function<void(const BridgeCall& call, Responder respond)>;

class WebViewWindow {
  public:
    virtual ~WebViewWindow() = default;

    // Main thread only.
    virtual void set_title(const std::string& title) = 0;
    virtual std::string title() const = 0;
    virtual Size inner_size() const = 0;  // physical pixels
    virtual void navigate(const std::string& url) = 0;

    // Runs the event loop until the window is closed or `quit` is called.
    virtual void run() = 0;
    virtual void quit() = 0;
};

}  // namespace tovali::shell
