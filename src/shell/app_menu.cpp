#include "shell/app_menu.h"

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

void add_editing_item(GtkWidget* menu, const char* label, const char* command,
                      WebKitWebView* view) {
    GtkWidget* item = add_item(
        menu, label, G_CALLBACK(+[](GtkMenuItem* item, gpointer view) {
            const auto* command =
                static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEditingCommandKey));
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
        }),
        view);
    g_object_set_data(G_OBJECT(item), kEditingCommandKey, const_cast<char*>(command));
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
    add_editing_item(edit, "_Undo", WEBKIT_EDITING_COMMAND_UNDO, view);
    add_editing_item(edit, "_Redo", WEBKIT_EDITING_COMMAND_REDO, view);
    add_separator(edit);
    add_editing_item(edit, "Cu_t", WEBKIT_EDITING_COMMAND_CUT, view);
    add_editing_item(edit, "_Copy", WEBKIT_EDITING_COMMAND_COPY, view);
    add_editing_item(edit, "_Paste", WEBKIT_EDITING_COMMAND_PASTE, view);
    add_editing_item(edit, "Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL, view);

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

}  // namespace tovali::shell
