#include "shell/app_menu.h"

#include <string>

#include "shell/gobject_ptr.h"

namespace tovali::shell {

namespace {

constexpr const char* kEditingCommandKey = "tovali-editing-command";

GtkWidget* add_submenu(GtkWidget* bar, const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    return menu;
}

// `on_activate` gets `data` as its user data.
GtkWidget* add_item(GtkWidget* menu, const char* label, GCallback on_activate, gpointer data) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    g_signal_connect(item, "activate", on_activate, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

void add_separator(GtkWidget* menu) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

void bind_key(GtkWidget* item, GtkAccelGroup* accels, guint key, GdkModifierType modifiers) {
    gtk_widget_add_accelerator(item, "activate", accels, key, modifiers, GTK_ACCEL_VISIBLE);
}

// Shows the page's own shortcut beside an item without binding it: the page handles the
// key itself, also inside its text fields.
void show_key(GtkWidget* item, guint key, GdkModifierType modifiers) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

GtkWidget* add_editing_item(GtkWidget* menu, const char* label, const char* command,
                            WebKitWebView* view) {
    GtkWidget* item = add_item(
        menu, label, G_CALLBACK(+[](GtkMenuItem* item, gpointer view) {
            const auto* command =
                static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEditingCommandKey));
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
        }),
        view);
    g_object_set_data(G_OBJECT(item), kEditingCommandKey, const_cast<char*>(command));
    return item;
}

// Undo and Redo belong to the page: outside a text field they act on the block editor, as
// its toolbar buttons do; inside one the page declines and the text's own history acts.
// The page's answer is true when it acted. A page without the function (still loading, or
// not ours) declines too.
constexpr const char* kPageHistoryScript = R"JS((() => {
  const act = window.undoRedoFromMenu;
  return typeof act === 'function' ? act(%s) === true : false;
})())JS";

void on_history_answer(GObject* view, GAsyncResult* result, gpointer command) {
    GError* error = nullptr;
    GObjectPtr<JSCValue> acted(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    // A page that cannot answer leaves the text's history to the engine, as before.
    if (error) g_error_free(error);
    if (acted && jsc_value_is_boolean(acted.get()) && jsc_value_to_boolean(acted.get())) return;
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view),
                                            static_cast<const char*>(command));
}

GtkWidget* add_history_item(GtkWidget* menu, const char* label, const char* command,
                            WebKitWebView* view) {
    GtkWidget* item = add_item(
        menu, label, G_CALLBACK(+[](GtkMenuItem* item, gpointer view) {
            const auto* command =
                static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEditingCommandKey));
            const bool redo = g_strcmp0(command, WEBKIT_EDITING_COMMAND_REDO) == 0;
            GCharPtr script(g_strdup_printf(kPageHistoryScript, redo ? "'redo'" : "'undo'"));
            webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.get(), -1, nullptr,
                                                nullptr, nullptr, on_history_answer,
                                                const_cast<char*>(command));
        }),
        view);
    g_object_set_data(G_OBJECT(item), kEditingCommandKey, const_cast<char*>(command));
    return item;
}

void close_window(GtkMenuItem*, gpointer window) {
    gtk_window_close(GTK_WINDOW(window));
}

bool has_state(GtkWindow* window, GdkWindowState state) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window && (gdk_window_get_state(gdk_window) & state);
}

void show_about(GtkMenuItem* item, gpointer window) {
    auto* context = static_cast<const appconfig::AppContext*>(
        g_object_get_data(G_OBJECT(item), "tovali-context"));
    gtk_show_about_dialog(GTK_WINDOW(window), "program-name", context->product_name.c_str(),
                          "version", context->version.c_str(), "comments",
                          context->description.c_str(), nullptr);
}

}  // namespace

GtkWidget* make_menu_bar(GtkWindow* window, WebKitWebView* view,
                         const appconfig::AppContext& context) {
    GtkAccelGroup* accels = gtk_accel_group_new();
    gtk_window_add_accel_group(window, accels);
    g_object_unref(accels);

    GtkWidget* bar = gtk_menu_bar_new();

    GtkWidget* file = add_submenu(bar, "_File");
    bind_key(add_item(file, "_Close Window", G_CALLBACK(close_window), window), accels, GDK_KEY_w,
             GDK_CONTROL_MASK);
    add_separator(file);
    bind_key(add_item(file, "_Quit", G_CALLBACK(close_window), window), accels, GDK_KEY_q,
             GDK_CONTROL_MASK);

    GtkWidget* edit = add_submenu(bar, "_Edit");
    show_key(add_history_item(edit, "_Undo", WEBKIT_EDITING_COMMAND_UNDO, view), GDK_KEY_z,
             GDK_CONTROL_MASK);
    show_key(add_history_item(edit, "_Redo", WEBKIT_EDITING_COMMAND_REDO, view), GDK_KEY_z,
             GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    add_separator(edit);
    show_key(add_editing_item(edit, "Cu_t", WEBKIT_EDITING_COMMAND_CUT, view), GDK_KEY_x,
             GDK_CONTROL_MASK);
    show_key(add_editing_item(edit, "_Copy", WEBKIT_EDITING_COMMAND_COPY, view), GDK_KEY_c,
             GDK_CONTROL_MASK);
    show_key(add_editing_item(edit, "_Paste", WEBKIT_EDITING_COMMAND_PASTE, view), GDK_KEY_v,
             GDK_CONTROL_MASK);
    show_key(add_editing_item(edit, "Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL, view),
             GDK_KEY_a, GDK_CONTROL_MASK);

    GtkWidget* view_menu = add_submenu(bar, "_View");
    bind_key(add_item(view_menu, "_Full Screen", G_CALLBACK(+[](GtkMenuItem*, gpointer window) {
                          if (has_state(GTK_WINDOW(window), GDK_WINDOW_STATE_FULLSCREEN)) {
                              gtk_window_unfullscreen(GTK_WINDOW(window));
                          } else {
                              gtk_window_fullscreen(GTK_WINDOW(window));
                          }
                      }),
                      window),
             accels, GDK_KEY_F11, GdkModifierType(0));

    GtkWidget* window_menu = add_submenu(bar, "_Window");
    add_item(window_menu, "Mi_nimize", G_CALLBACK(+[](GtkMenuItem*, gpointer window) {
                 gtk_window_iconify(GTK_WINDOW(window));
             }),
             window);
    add_item(window_menu, "_Maximize", G_CALLBACK(+[](GtkMenuItem*, gpointer window) {
                 if (gtk_window_is_maximized(GTK_WINDOW(window))) {
                     gtk_window_unmaximize(GTK_WINDOW(window));
                 } else {
                     gtk_window_maximize(GTK_WINDOW(window));
                 }
             }),
             window);
    add_separator(window_menu);
    add_item(window_menu, "_Close Window", G_CALLBACK(close_window), window);

    GtkWidget* help = add_submenu(bar, "_Help");
    GtkWidget* about = add_item(help, "_About", G_CALLBACK(show_about), window);
    g_object_set_data(G_OBJECT(about), "tovali-context",
                      const_cast<appconfig::AppContext*>(&context));

    return bar;
}

#ifdef TOVALI_TEST_HOOKS
namespace {

// The item of `shell` whose shown label is `label`.
GtkMenuItem* find_item(GtkWidget* shell, std::string_view label) {
    GtkMenuItem* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* child = children; child && !found; child = child->next) {
        if (!GTK_IS_MENU_ITEM(child->data)) continue;
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(child->data));
        std::string shown;
        for (const char* c = text ? text : ""; *c; ++c) {
            if (*c != '_') shown += *c;
        }
        if (shown == label) found = GTK_MENU_ITEM(child->data);
    }
    g_list_free(children);
    return found;
}

}  // namespace

bool activate_menu_item(GtkWidget* bar, std::string_view path) {
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return false;
    GtkMenuItem* top = find_item(bar, path.substr(0, slash));
    GtkWidget* menu = top ? gtk_menu_item_get_submenu(top) : nullptr;
    GtkMenuItem* item = menu ? find_item(menu, path.substr(slash + 1)) : nullptr;
    if (!item) return false;
    gtk_menu_item_activate(item);
    return true;
}
#endif

}  // namespace tovali::shell
