// The application's one window and its web view on GTK3 + WebKitGTK.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "appconfig/app_context.h"
#include "shell/gobject_ptr.h"
#include "shell/gtk_platform.h"
#include "shell/webview_window.h"

namespace tovali::shell {

struct WindowOptions {
    // Where the page's local storage and the web view's caches live between runs.
    std::string data_directory;
    std::string cache_directory;
    // A WebDriver session drives this window: in the test build only, and only when the
    // driver started the program. The shipped program ignores it.
    bool automation = false;
};

struct AnswerRoute;

class GtkWebViewWindow final : public WebViewWindow {
  public:
    // Creates the window and shows it empty; `navigate` loads the page. `context` and
    // `platform` must outlive the window. Call after gtk_init.
    GtkWebViewWindow(const appconfig::AppContext& context, GtkPlatform& platform,
                     const WindowOptions& options, CallHandler on_call);
    ~GtkWebViewWindow() override;

    GtkWebViewWindow(const GtkWebViewWindow&) = delete;
    GtkWebViewWindow& operator=(const GtkWebViewWindow&) = delete;

    void set_title(const std::string& title) override;
    std::string title() const override;
    Size inner_size() const override;
    void navigate(const std::string& url) override;
    void run() override;
    void quit() override;

  private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_leave_guard_answer(GObject* view, GAsyncResult* result, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    void on_destroyed();
#ifdef TOVALI_TEST_HOOKS
    void install_test_hooks();
#endif

    const appconfig::AppContext& context_;
    GtkPlatform& platform_;
    CallHandler on_call_;
    GObjectPtr<WebKitWebContext> web_context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    // The view that answers reach; calls still waiting share it.
    std::shared_ptr<AnswerRoute> answers_;
    GtkWidget* window_ = nullptr;  // owned by GTK until destroyed; null afterwards
    WebKitWebView* view_ = nullptr;
    GtkWidget* menu_bar_ = nullptr;
    // The address of the load `navigate` started, until the view asks to show it.
    std::optional<std::string> own_load_;
    bool asking_to_close_ = false;  // the page's leave guard or its question is pending
    guint test_close_source_ = 0;   // test builds: SIGHUP closes the window
    guint test_menu_source_ = 0;    // test builds: SIGUSR2 activates a menu item
};

}  // namespace tovali::shell
