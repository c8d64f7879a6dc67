#include "shell/gtk_webview_window.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "shell/app_menu.h"
#include "shell/bridge.h"
#include "shell/main_thread.h"
#include "shell/page_context_menu.h"
#include "shell/page_scripts.h"
#include "shell/rendering_facts.h"
#ifdef TOVALI_TEST_HOOKS
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "shell/test_hooks.h"
#endif

namespace tovali::shell {

// Where answers go: the view while it lives. Shared with the calls still waiting, which may
// outlive the window. Main thread only.
struct AnswerRoute {
    WebKitWebView* view = nullptr;
};

namespace {

constexpr const char* kScheme = "tovali";

// Runs in the bridge world with the arguments named below; see kBridgeWorldScript.
constexpr const char* kAnswerCall = "tovaliAnswer(id, kind, text);";

// An answer goes back as text, handed to a function of the bridge's own script world by a
// script the window runs there. No JavaScript value of the window process is kept for it:
// WebKitGTK 2.50 drops the context of its script messages after 10 s without use, and a reply
// value made in the message's context and read after that crashed the window. Main thread
// only.
void deliver(const AnswerRoute& route, const std::string& call_id, const Reply& answer) {
    if (!route.view) return;
    // Script text is UTF-8; the page gets U+FFFD for any byte that is not.
    GCharPtr text(g_utf8_make_valid(answer.body.data(), static_cast<gssize>(answer.body.size())));
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "id", g_variant_new_string(call_id.c_str()));
    // The engine passes no boolean to the script.
    g_variant_builder_add(&args, "{sv}", "kind", g_variant_new_string(answer.ok ? "ok" : "error"));
    g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(text.get()));
    // The engine reads the arguments during the call and takes no reference of its own: a
    // floating one handed to it was never freed (an answer's text, each call).
    GVariantPtr arguments(g_variant_ref_sink(g_variant_builder_end(&args)));
    // Without a callback the engine makes no value of the script's result.
    webkit_web_view_call_async_javascript_function(route.view, kAnswerCall, -1, arguments.get(),
                                                   kBridgeWorldName, nullptr, nullptr, nullptr,
                                                   nullptr);
}

// One call's way back to the page. Answers exactly once, on the main thread: the first
// answer wins, and a call dropped without one is failed rather than left pending.
class PendingAnswer {
  public:
    PendingAnswer(std::shared_ptr<const AnswerRoute> route, std::string call_id)
        : route_(std::move(route)), call_id_(std::move(call_id)) {}
    ~PendingAnswer() { answer(Reply{false, "the call ended without an answer"}); }

    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    void answer(Reply reply) {
        if (answered_.exchange(true)) return;
        run_on_main([route = route_, id = call_id_, reply = std::move(reply)] {
            deliver(*route, id, reply);
        });
    }

  private:
    std::shared_ptr<const AnswerRoute> route_;
    std::string call_id_;
    std::atomic<bool> answered_{false};
};

// The text of a message's item `index`, when it is a string.
std::optional<std::string> text_at(JSCValue* message, unsigned index) {
    GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(message, index));
    if (!jsc_value_is_string(item.get())) return std::nullopt;
    GCharPtr text(jsc_value_to_string(item.get()));
    return std::string(text.get());
}

// The bridge world posts [callId, command, argumentsJson, frameAddress]. Read while the
// message's signal runs: its value is not kept.
struct PostedCall {
    std::optional<std::string> id;  // none: the message cannot be answered
    std::optional<BridgeCall> call;
};

PostedCall read_call(JSCValue* message) {
    if (!jsc_value_is_array(message)) return {};
    PostedCall posted{text_at(message, 0), std::nullopt};
    auto command = text_at(message, 1);
    auto args = text_at(message, 2);
    auto frame = text_at(message, 3);
    if (command && args && frame) posted.call = BridgeCall{*command, *args, *frame};
    return posted;
}

void add_page_script(WebKitUserContentManager* manager, const char* source,
                     const char* world_name) {
    const char* const own_pages[] = {"tovali://app/*", nullptr};
    WebKitUserScript* script =
        world_name ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      world_name, own_pages, nullptr)
                   : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages,
                                            nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void set_icon(GtkWindow* window, const appconfig::WindowIcon& icon) {
    const auto expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected) return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf.get());
    // Dialogs and the About box show it too.
    gtk_window_set_default_icon(pixbuf.get());
}

// Engine quirk (WebKitGTK 2.50): webkit_web_view_try_close() closes the page anyway when
// the page has not answered within 50 ms, and runs the leave guard only after the user has
// clicked or typed in the page; a busy page could lose unsaved work on a window close. So
// the shell runs the page's before-unload listeners itself and asks on its own. The value
// is the text to ask with when the page holds the close, or null.
constexpr const char* kLeaveGuardScript = R"JS((() => {
  const event = document.createEvent('BeforeUnloadEvent');
  event.initEvent('beforeunload', false, true);
  window.dispatchEvent(event);
  const text = typeof event.returnValue === 'string' ? event.returnValue : '';
  return event.defaultPrevented || text !== '' ? text : null;
})())JS";

// Tells the page that a native dialog is open over it (true) or that the last one has
// closed (false): meanwhile its keys belong to the dialog. A modal dialog holds the
// keyboard on the desktop, but keys delivered to the view itself (WebDriver's, for one)
// still reach the page.
constexpr const char* kNativeDialogScript =
    "document.dispatchEvent(new CustomEvent('tovali-native-dialog', { detail: %s }));";

void tell_page_native_dialog(WebKitWebView* view, bool open) {
    GCharPtr script(g_strdup_printf(kNativeDialogScript, open ? "true" : "false"));
    webkit_web_view_evaluate_javascript(view, script.get(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

// Asked when the page holds the close without a text of its own.
constexpr const char* kDefaultLeaveQuestion =
    "This page is asking you to confirm that you want to leave.";

#ifdef TOVALI_TEST_HOOKS
// Tells the test build when the page has booted: the boot ends by marking the root element.
constexpr const char* kBootedMarkScript = R"JS((() => {
  const root = document.documentElement;
  const observer = new MutationObserver(() => {
    if (!root.classList.contains('booted')) return;
    observer.disconnect();
    window.webkit.messageHandlers.tovaliTestReady.postMessage('booted');
  });
  observer.observe(root, { attributes: true, attributeFilter: ['class'] });
})())JS";
#endif

// The page's dark appearance reaches what GTK draws for it (the open list of a select, the
// menus, the native dialogs): the theme's dark variant while the page is dark, the system's
// own choice while it is light.
void follow_page_appearance(bool dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
    auto read = [settings, kPreferDark] {
        gboolean value = FALSE;
        g_object_get(settings, kPreferDark, &value, nullptr);
        return value;
    };
    static const gboolean system_dark = read();  // before the page first asked for a change
    const gboolean wanted = dark || system_dark;
    if (read() != wanted) g_object_set(settings, kPreferDark, wanted, nullptr);
}

void on_page_appearance(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    follow_page_appearance(jsc_value_to_boolean(webkit_javascript_result_get_js_value(result)));
}

// The view's whole drawing for the redraw below, kept until the view's size changes.
struct WholeView {
    std::optional<bool> needed;  // the engine renders in software; decided at realize
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
    int scale = 0;
    bool drawn = false;  // for the test log: the view's first draw

    WholeView() = default;
    WholeView(const WholeView&) = delete;
    WholeView& operator=(const WholeView&) = delete;
    ~WholeView() {
        if (surface) cairo_surface_destroy(surface);
    }
};

// Engine quirk (WebKitGTK 2.50 on GTK 3, with the page's frames in shared memory, as under
// a software renderer): a redraw of only a part of the view fills the rectangle mirrored top
// to bottom, so the part asked for keeps the window's bare background until the page's next
// frame. A tooltip that a click on a toolbar button closes left such a blank box under the
// button for as long as the dialog the click opened took to draw. Where the engine renders in
// software, the view is drawn whole into a surface of its own, and the part asked for is
// copied from it.
// Decided once the view has its display, before its first draw: asking the display for its
// GPU initialises EGL, a hitch that must not fall into a redraw.
void decide_view_whole(GtkWidget* view, gpointer data) {
    auto* whole = static_cast<WholeView*>(data);
    if (whole->needed) return;
    whole->needed = renders_in_software(read_rendering_facts(WEBKIT_WEB_VIEW(view)));
#ifdef TOVALI_TEST_HOOKS
    test_hooks::log_event(*whole->needed ? "view-rendering software" : "view-rendering gpu");
#endif
}

gboolean draw_view_whole(GtkWidget* view, cairo_t* cr, gpointer data) {
    auto* whole = static_cast<WholeView*>(data);
#ifdef TOVALI_TEST_HOOKS
    if (!whole->drawn) test_hooks::log_event("view-draw first");
#endif
    whole->drawn = true;
    const int width = gtk_widget_get_allocated_width(view);
    const int height = gtk_widget_get_allocated_height(view);
    const int scale = gtk_widget_get_scale_factor(view);
    GdkRectangle clip;
    if (width <= 0 || height <= 0 || !gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
    if (clip.x <= 0 && clip.y <= 0 && clip.x + clip.width >= width &&
        clip.y + clip.height >= height) {
        return FALSE;  // the whole view: the engine draws it right
    }
    if (!whole->needed.value_or(false)) return FALSE;
#ifdef TOVALI_TEST_HOOKS
    if (!whole->surface) test_hooks::log_event("view-redraw whole");
#endif
    if (!whole->surface || whole->width != width || whole->height != height ||
        whole->scale != scale) {
        if (whole->surface) cairo_surface_destroy(whole->surface);
        whole->surface = gdk_window_create_similar_surface(
            gtk_widget_get_window(view), CAIRO_CONTENT_COLOR_ALPHA, width, height);
        whole->width = width;
        whole->height = height;
        whole->scale = scale;
#ifdef TOVALI_TEST_HOOKS
        test_hooks::log_event("view-surface " + std::to_string(width) + "x" +
                              std::to_string(height));
#endif
    }
    cairo_t* whole_cr = cairo_create(whole->surface);
    cairo_set_operator(whole_cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(whole_cr);
    cairo_set_operator(whole_cr, CAIRO_OPERATOR_OVER);
    GTK_WIDGET_GET_CLASS(view)->draw(view, whole_cr);
    cairo_destroy(whole_cr);
    cairo_set_source_surface(cr, whole->surface, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

WebKitSettings* make_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef TOVALI_TEST_HOOKS
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
    return settings;
}

}  // namespace

GtkWebViewWindow::GtkWebViewWindow(const appconfig::AppContext& context, GtkPlatform& platform,
                                   const WindowOptions& options, CallHandler on_call)
    : context_(context),
      platform_(platform),
      on_call_(std::move(on_call)),
      answers_(std::make_shared<AnswerRoute>()) {
    // Persistent storage: the page's settings live in local storage between runs.
    GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", options.data_directory.c_str(), "base-cache-directory",
        options.cache_directory.c_str(), nullptr));
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));

    // The page's files come from the program; secure and CORS-enabled so the page has a
    // stable origin, a secure context and working local storage.
    webkit_web_context_register_uri_scheme(web_context_.get(), kScheme, on_scheme_request, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

#ifdef TOVALI_TEST_HOOKS
    // Only the test build can be driven at all; the shipped program has no such path.
    if (options.automation) {
        webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
        g_signal_connect(web_context_.get(), "automation-started",
                         G_CALLBACK(on_automation_started), this);
    }
#endif

    // The message handler exists only in the bridge's own script world: no script of a
    // page, nor of any frame in it, can post to it directly.
    content_manager_.reset(webkit_user_content_manager_new());
    g_signal_connect(content_manager_.get(),
                     (std::string("script-message-received::") + kMessageHandlerName).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content_manager_.get(), kMessageHandlerName, kBridgeWorldName);
    add_page_script(content_manager_.get(), kBridgeWorldScript, kBridgeWorldName);
    add_page_script(content_manager_.get(), kBridgeScript, nullptr);
    g_signal_connect(content_manager_.get(),
                     (std::string("script-message-received::") + kAppearanceHandlerName).c_str(),
                     G_CALLBACK(on_page_appearance), nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content_manager_.get(), kAppearanceHandlerName, kBridgeWorldName);
    add_page_script(content_manager_.get(), kAppearanceScript, kBridgeWorldName);
    g_signal_connect(
        content_manager_.get(),
        (std::string("script-message-received::") + kMenuWordsHandlerName).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
            auto* owner = static_cast<GtkWebViewWindow*>(self);
            if (!owner->view_) return;
            GCharPtr words(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
            set_menu_words(owner->view_, words.get());
        }),
        this);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content_manager_.get(), kMenuWordsHandlerName, kBridgeWorldName);
    add_page_script(content_manager_.get(), kMenuWordsScript, kBridgeWorldName);

    GObjectPtr<WebKitSettings> settings(make_settings());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_manager_.get(), "settings",
                                         settings.get(), "is-controlled-by-automation",
                                         options.automation, nullptr));
    answers_->view = view_;
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
    auto* whole = new WholeView;
    g_signal_connect_data(
        view_, "draw", G_CALLBACK(draw_view_whole), whole,
        [](gpointer data, GClosure*) { delete static_cast<WholeView*>(data); }, GConnectFlags(0));
    g_signal_connect_after(view_, "realize", G_CALLBACK(decide_view_whole), whole);
    limit_context_menu(view_);

    const appconfig::WindowConfig& config = context.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, config.resizable);
    set_icon(window, context.icon);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    menu_bar_ = make_menu_bar(window, view_, context);
    gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    // The view's "close" (the page agreed to go, or a WebDriver closed it) ends the window.
    g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<GtkWebViewWindow*>(self)->on_destroyed();
                     }),
                     this);
#ifdef TOVALI_TEST_HOOKS
    install_test_hooks();
#endif

    platform_.attach(window, GTK_WIDGET(view_));
    platform_.on_dialogs_open([this](bool open) {
        if (view_) tell_page_native_dialog(view_, open);
    });
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

#ifdef TOVALI_TEST_HOOKS
void GtkWebViewWindow::install_test_hooks() {
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) test_hooks::log_event("load-finished");
                     }),
                     nullptr);
    // "page-ready": the page's boot has ended (the start-up benchmark's mark).
    g_signal_connect(content_manager_.get(), "script-message-received::tovaliTestReady",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                         test_hooks::log_event("page-ready");
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                                "tovaliTestReady");
    const char* const own_pages[] = {"tovali://app/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(kBootedMarkScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), script);
    webkit_user_script_unref(script);
    log_popup_menus();
    // SIGHUP: what the window's close button does. Not SIGUSR1: JavaScriptCore suspends
    // threads for its collector with it, and taking it over deadlocks the first collection.
    test_close_source_ = g_unix_signal_add(
        SIGHUP,
        [](gpointer self) -> gboolean {
            auto* owner = static_cast<GtkWebViewWindow*>(self);
            if (owner->window_) gtk_window_close(GTK_WINDOW(owner->window_));
            return G_SOURCE_CONTINUE;
        },
        this);
    // SIGUSR2: a click on the menu item that TOVALI_TEST_MENU names, or a load of the shell's
    // own ("load <address>", as at start).
    test_menu_source_ = g_unix_signal_add(
        SIGUSR2,
        [](gpointer self) -> gboolean {
            auto* owner = static_cast<GtkWebViewWindow*>(self);
            const std::optional<std::string> path = test_hooks::menu_request();
            if (!path || !owner->window_) return G_SOURCE_CONTINUE;
            constexpr std::string_view kLoad = "load ";
            if (path->starts_with(kLoad)) {
                test_hooks::log_event(*path);
                owner->navigate(path->substr(kLoad.size()));
                return G_SOURCE_CONTINUE;
            }
            const bool found = activate_menu_item(owner->menu_bar_, *path);
            test_hooks::log_event((found ? "menu " : "menu-missing ") + *path);
            return G_SOURCE_CONTINUE;
        },
        this);
    // Last: a test signals the process only once it has seen this line.
    test_hooks::log_event("started " + std::to_string(getpid()));
}
#endif

GtkWebViewWindow::~GtkWebViewWindow() {
    if (test_close_source_) g_source_remove(test_close_source_);
    if (test_menu_source_) g_source_remove(test_menu_source_);
    if (window_) gtk_widget_destroy(window_);
    g_signal_handlers_disconnect_by_data(web_context_.get(), this);
    g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
}

void GtkWebViewWindow::on_destroyed() {
    // Waiting dialogs and title changes answer now; nothing may touch the window later.
    platform_.detach();
    window_ = nullptr;
    view_ = nullptr;
    answers_->view = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkWebViewWindow::set_title(const std::string& title) {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

std::string GtkWebViewWindow::title() const {
    const char* title = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    return title ? title : "";
}

Size GtkWebViewWindow::inner_size() const {
    if (!window_) return {};
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    const int scale = gtk_widget_get_scale_factor(window_);
    return {width * scale, height * scale};
}

void GtkWebViewWindow::navigate(const std::string& url) {
    if (!view_) return;
    own_load_ = url;
    webkit_web_view_load_uri(view_, url.c_str());
}

// Only the loads the shell starts itself (`navigate`) may show a page. Any other navigation
// (a reload, a step through the history, a link, a form, a dropped file, a script's location
// change, a meta refresh, even to the page's own address) would start the page afresh or leave it,
// and drop the open project with its unsaved work: it is refused, and the page stays.
gboolean GtkWebViewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* owner = static_cast<GtkWebViewWindow*>(self);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool own = uri && owner->own_load_ && *owner->own_load_ == uri && is_app_page(uri);
    if (own) {
        owner->own_load_.reset();
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
#ifdef TOVALI_TEST_HOOKS
        test_hooks::log_event(std::string("navigation-refused ") + (uri ? uri : ""));
#endif
    }
    return TRUE;
}

void GtkWebViewWindow::run() {
    if (window_) gtk_main();
}

void GtkWebViewWindow::quit() {
    if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkWebViewWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                         gpointer self) {
    auto* owner = static_cast<GtkWebViewWindow*>(self);
    PostedCall posted = read_call(webkit_javascript_result_get_js_value(result));
    if (!posted.id) return;  // not the bridge's: there is no one to answer
    auto pending = std::make_shared<PendingAnswer>(owner->answers_, std::move(*posted.id));
    Responder respond = [pending](Reply answer) { pending->answer(std::move(answer)); };
    if (!posted.call || !owner->view_) {
        respond(Reply{false, "invalid call"});
        return;
    }
#ifdef TOVALI_TEST_HOOKS
    test_hooks::log_event("call " + posted.call->command);
#endif
    owner->on_call_(*posted.call, respond);
}

void GtkWebViewWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_app_page(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    appconfig::AssetResponse asset = appconfig::serve_asset(path ? path : "");

    GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), asset.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), asset.content_type.c_str());
    // fetch() reads the type from the headers, not from the content type above.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    if (!asset.content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    asset.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean GtkWebViewWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    auto* owner = static_cast<GtkWebViewWindow*>(self);
    // A hung page cannot answer; such a window closes at once.
    if (!owner->view_ || !webkit_web_view_get_is_web_process_responsive(owner->view_)) {
        return FALSE;
    }
    // One question at a time, however often the close button is pressed.
    if (!owner->asking_to_close_) {
        owner->asking_to_close_ = true;
        webkit_web_view_evaluate_javascript(owner->view_, kLeaveGuardScript, -1, nullptr, nullptr,
                                            nullptr, on_leave_guard_answer, owner);
    }
    return TRUE;
}

void GtkWebViewWindow::on_leave_guard_answer(GObject* view, GAsyncResult* result, gpointer self) {
    auto* owner = static_cast<GtkWebViewWindow*>(self);
    GError* error = nullptr;
    GObjectPtr<JSCValue> held(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    // A page that cannot answer (its process is gone) has nothing left to keep.
    if (error) g_error_free(error);
    if (!owner->window_) return;
    if (!held || jsc_value_is_null(held.get()) || jsc_value_is_undefined(held.get())) {
        gtk_widget_destroy(owner->window_);
        return;
    }
    GCharPtr text(jsc_value_to_string(held.get()));
    const std::string question = *text.get() ? text.get() : kDefaultLeaveQuestion;
    owner->platform_.confirm_async(owner->context_.product_name, question, MessageLevel::warning,
                                   [owner](bool leave) {
                                       owner->asking_to_close_ = false;
                                       if (leave && owner->window_) {
                                           gtk_widget_destroy(owner->window_);
                                       }
                                   });
}

// The page's alert, confirm and prompt, and a held reload, in the application's own dialogs
// with its name as their title (the engine's own are titled with the page's address).
gboolean GtkWebViewWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                            gpointer self) {
    // The answer must come after this handler has returned: answering the engine's dialog
    // from inside its own signal leaves it a dangling dialog (a crash on the next close).
    auto* owner = static_cast<GtkWebViewWindow*>(self);
    webkit_script_dialog_ref(dialog);
    post_to_main([owner, dialog] {
        const std::string& title = owner->context_.product_name;
        const std::string message = webkit_script_dialog_get_message(dialog);
        auto finish = [dialog] {
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
        };
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT:
                owner->platform_.message_async(title, message, finish);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT: {
                const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
                owner->platform_.prompt_async(title, message, initial ? initial : "",
                                              [dialog, finish](std::optional<std::string> text) {
                                                  // Left unset, the page's prompt() returns null:
                                                  // cancelled.
                                                  if (text)
                                                      webkit_script_dialog_prompt_set_text(
                                                          dialog, text->c_str());
                                                  finish();
                                              });
                break;
            }
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: {
                // A held reload is a question whether to leave.
                const bool leave = webkit_script_dialog_get_dialog_type(dialog) ==
                                   WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
                owner->platform_.confirm_async(
                    title, message, leave ? MessageLevel::warning : MessageLevel::info,
                    [dialog, finish](bool confirmed) {
                        webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
                        finish();
                    });
                break;
            }
        }
    });
    return TRUE;
}

void GtkWebViewWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                             gpointer self) {
    auto* owner = static_cast<GtkWebViewWindow*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, owner->context_.product_name.c_str());
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    std::sscanf(owner->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver's browsing context is the application's one view.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                         return static_cast<GtkWebViewWindow*>(self)->view_;
                     }),
                     owner);
}

}  // namespace tovali::shell
