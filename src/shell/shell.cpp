#include "shell/shell.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/bridge.h"
#include "shell/gtk_webview_window.h"

namespace tovali::shell {

namespace {

#ifdef TOVALI_TEST_HOOKS
// The test build: WebKitWebDriver starts it with this set, and only then may a session
// drive it.
bool automation_requested() {
    const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return server && *server;
}
#else
// The shipped program is never driven or inspected from outside, whatever its environment
// says: with these set, WebKit would open a remote inspector server through which a
// WebDriver session or a debugger runs scripts in the page. Cleared before WebKit starts.
bool automation_requested() {
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    return false;
}
#endif

// A DRM render node is how Mesa reaches a GPU; without one, its GL is a software emulation.
bool has_gpu() {
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// Without a GPU, WebKit's GPU drawing runs on that emulation and caches its textures: drawn
// on the CPU instead, the page is ready sooner and holds about 100 MiB less. With one painting
// thread, not several, the refresh after a block insertion stays within a frame: more threads
// competed with the page's own. Set before the web process starts, which inherits them; a
// value the user has set stays.
void draw_on_cpu_without_gpu() {
    if (has_gpu()) return;
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    ::setenv("WEBKIT_SKIA_CPU_PAINTING_THREADS", "1", 0);
}

std::string app_directory(const char* base) {
    return std::string(base) + "/tovali-xel";
}

}  // namespace

std::optional<std::string> run_application(const appconfig::AppContext& context,
                                           DispatchContext& dispatch, GtkPlatform& platform) {
    const bool automation = automation_requested();
    draw_on_cpu_without_gpu();
    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open display");

    WindowOptions options;
    options.data_directory = app_directory(g_get_user_data_dir());
    options.cache_directory = app_directory(g_get_user_cache_dir());
    options.automation = automation;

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
