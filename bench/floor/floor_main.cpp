// The floor of the start-up and edit benchmarks: the barest GTK + WebKitGTK program that
// shows the same Blockly with one workspace, in a window of the application's size, and a
// change listener that writes one line of text under it. Whatever the application needs
// beyond this is its own cost.
//
// Usage: tovali-floor <blockly-dir>   (the npm package's folder)
// Writes "<ms since the epoch> started <pid>", "... load-finished" and "... page-ready"
// lines to the file named by TOVALI_TEST_EVENTS, as the application's test build does.
// Started by WebKitWebDriver (WEBKIT_INSPECTOR_SERVER set), a session may drive it as it
// drives the application's test build.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void log_event(const std::string& event) {
    const char* path = std::getenv("TOVALI_TEST_EVENTS");
    if (!path || !*path) return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::ofstream(path, std::ios::app) << now.count() << ' ' << event << '\n';
}

// One workspace with a toolbox of two categories, ready once it has drawn a frame.
std::string page(const std::string& blockly) {
    return R"(<!DOCTYPE html><html><head><meta charset="UTF-8">
<script src="file://)" +
           blockly + R"(/blockly_compressed.js"></script>
<script src="file://)" +
           blockly + R"(/msg/en.js"></script>
<style>html,body{margin:0;height:100%}body{display:flex;flex-direction:column}
#editor{flex:1}#line{font:14px sans-serif;padding:4px 8px;white-space:pre}</style></head>
<body><div id="editor"></div><div id="line"></div><script>
Blockly.defineBlocksWithJsonArray([
  {type: 'noun', message0: 'noun %1', args0: [{type: 'field_input', name: 'TEXT', text: 'User'}],
   previousStatement: null, nextStatement: null, colour: 160},
  {type: 'verb', message0: 'verb %1', args0: [{type: 'field_input', name: 'TEXT', text: 'create'}],
   previousStatement: null, nextStatement: null, colour: 20}]);
const workspace = Blockly.inject('editor', {
  media: 'file://)" +
           blockly + R"(/media/',
  toolbox: {kind: 'categoryToolbox', contents: [
    {kind: 'category', name: 'Nouns', contents: [{kind: 'block', type: 'noun'}]},
    {kind: 'category', name: 'Verbs', contents: [{kind: 'block', type: 'verb'}]}]}});
// One line of text per change, as cheap a panel as a page can have.
const line = document.getElementById('line');
workspace.addChangeListener((event) => {
  if (!event.isUiEvent) line.textContent = workspace.getAllBlocks(false).length + ' blocks, ' + event.type;
});
// Ready once the first frame with the workspace has been drawn: a task queued from the
// frame's callback runs after that frame's paint.
requestAnimationFrame(() => setTimeout(() => window.webkit.messageHandlers.ready.postMessage('ready')));
</script></body></html>)";
}

bool automation_requested() {
    const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return server && *server;
}

// A WebDriver session's browsing context is the one view.
void allow_automation(GtkWidget* view) {
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
            WebKitApplicationInfo* info = webkit_application_info_new();
            webkit_application_info_set_name(info, "tovali-floor");
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) {
                                 return WEBKIT_WEB_VIEW(view);
                             }),
                             view);
        }),
        view);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        g_printerr("usage: %s <blockly-dir>\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ready",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                         log_event("page-ready");
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "ready");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1000);
    const bool automation = automation_requested();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                              "is-controlled-by-automation", automation, nullptr));
    if (automation) allow_automation(view);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) log_event("load-finished");
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // A session's end closes the view, and with it the window.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Where the application logs it too: its window and view exist, about to be shown.
    log_event("started " + std::to_string(getpid()));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page(argv[1]).c_str(), "file:///");
    gtk_main();
    return 0;
}
