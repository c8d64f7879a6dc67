#include "shell/shell.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "shell/bridge.h"
#include "shell/gtk_webview_window.h"

namespace tovali::shell {

namespace {

// WebKitWebDriver starts the program with this set; only then may a session drive it.
bool started_by_webdriver() {
    const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return server && *server;
}

std::string app_directory(const char* base) {
    return std::string(base) + "/tovali-xel";
}

}  // namespace

std::optional<std::string> run_application(const appconfig::AppContext& context,
                                           DispatchContext& dispatch, GtkPlatform& platform) {
    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open display");

    WindowOptions options;
    options.data_directory = app_directory(g_get_user_data_dir());
    options.cache_directory = app_directory(g_get_user_cache_dir());
    options.automation = started_by_webdriver();

    std::unique_ptr<Bridge> bridge;
    GtkWebViewWindow window(
        context, platform, options,
        [&bridge](const BridgeCall& call, Responder respond) { bridge->handle(call, respond); });
    bridge = std::make_unique<Bridge>(dispatch, window, context.product_name);
    window.navigate(std::string(kAppPagePrefix) + context.window.url);
    window.run();
    return std::nullopt;
}

}  // namespace tovali::shell
