/*
 * Builds the window's menu bar and connects each item to its action. Window items act straight on
 * the GTK window given to their handlers, while an Edit item runs a script in the page and falls
 * back to the web engine's editing command unless the page answers true. That answer arrives later
 * on the main loop, with the item's table row carried along as user data. Handlers keep plain
 * pointers to the window, the web view and the application context, so all three must stay valid
 * for as long as an item can be activated.
 */
#include "shell/app_menu.h"

#include <string>

#include "shell/gobject_ptr.h"
#ifdef TOVALI_TEST_HOOKS
#include "shell/test_hooks.h"
#endif

namespace tovali::shell {

namespace {

// Returns the inner menu, not the item on the bar, because callers append their items to the menu.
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

// The key emits the same "activate" signal as a click, so one handler serves both. It works only
// while `accels` is attached to the window.
void bind_key(GtkWidget* item, GtkAccelGroup* accels, guint key, GdkModifierType modifiers) {
    gtk_widget_add_accelerator(item, "activate", accels, key, modifiers, GTK_ACCEL_VISIBLE);
}

// Shows the page's own shortcut beside an item without binding it: the page handles the
// key itself, also inside its text fields.
void show_key(GtkWidget* item, guint key, GdkModifierType modifiers) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    // GTK gives an item made with a mnemonic label an accel label as its child; an item built
    // another way is left without a shown key.
    if (GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

// An item of the Edit menu. The page acts first: outside a text field it runs what the
// item's shortcut does in the block editor (undo and redo of the blocks, and cut, copy and
// paste of the selected block). When it declines, the engine's editing command acts on the
// text, as the same key does.
struct EditItem {
    const char* label;
    const char* page_action;  // the argument of the page's editFromMenu
    const char* engine_command;
    guint key;  // the page's own shortcut, shown beside the item
    GdkModifierType modifiers;
    bool separator_before;
};

// The name under which an Edit item's widget stores the pointer to its row in `kEditItems`.
constexpr const char* kEditItemKey = "tovali-edit-item";

// Rows need static lifetime, since items and pending script calls point at them. `page_action` is
// pasted unescaped between single quotes in the page script, so it must not contain a quote or a
// backslash.
const EditItem kEditItems[] = {
    {"_Undo", "undo", WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, GDK_CONTROL_MASK, false},
    {"_Redo", "redo", WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z,
     GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), false},
    {"Cu_t", "cut", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, GDK_CONTROL_MASK, true},
    {"_Copy", "copy", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, GDK_CONTROL_MASK, false},
    {"_Paste", "paste", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, GDK_CONTROL_MASK, false},
    {"Select _All", "selectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, GDK_CONTROL_MASK,
     false},
};

// The page's answer is true when it acted. A page without the function (still loading, or
// not ours) declines.
constexpr const char* kPageEditScript = R"JS((() => {
  const act = window.editFromMenu;
  return typeof act === 'function' ? act('%s') === true : false;
})())JS";

void on_page_edit_answer(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GObjectPtr<JSCValue> acted(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    // A page that cannot answer leaves the text to the engine.
    if (error) g_error_free(error);
    // The row passed when the script was started; it is borrowed from the table and must not be
    // freed.
    const auto* entry = static_cast<const EditItem*>(data);
    // A failed call leaves `acted` null, so the null test has to come before the type test.
    const bool by_page =
        acted && jsc_value_is_boolean(acted.get()) && jsc_value_to_boolean(acted.get());
    // Waiting for the answer before acting keeps one click from being handled twice, such as an
    // undo of both a block and the text.
    if (!by_page)
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), entry->engine_command);
#ifdef TOVALI_TEST_HOOKS
    // The item's work has been handed on: what the test reads next comes after it.
    test_hooks::log_event(std::string("edit ") + entry->page_action +
                          (by_page ? " page" : " engine"));
#endif
}

void add_edit_item(GtkWidget* menu, const EditItem& entry, WebKitWebView* view) {
    if (entry.separator_before) add_separator(menu);
    GtkWidget* item = add_item(
        menu, entry.label, G_CALLBACK(+[](GtkMenuItem* item, gpointer view) {
            auto* entry =
                static_cast<const EditItem*>(g_object_get_data(G_OBJECT(item), kEditItemKey));
            GCharPtr script(g_strdup_printf(kPageEditScript, entry->page_action));
            // The length -1 marks a nul-terminated script, and the three nulls stand for the
            // default script world, no source address and no cancellation. The handler returns
            // without waiting; `on_page_edit_answer` takes over with the row as its data.
            webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.get(), -1, nullptr,
                                                nullptr, nullptr, on_page_edit_answer,
                                                const_cast<EditItem*>(entry));
        }),
        view);
    // The handler's single user data slot already holds the view, so the row travels on the item
    // itself. `entry` must therefore refer to the table, not to a temporary.
    g_object_set_data(G_OBJECT(item), kEditItemKey, const_cast<EditItem*>(&entry));
    show_key(item, entry.key, entry.modifiers);
}

// This only requests the close, so a "delete-event" handler can still keep the window open;
// destroying the widget here would skip that step.
void close_window(GtkMenuItem*, gpointer window) {
    gtk_window_close(GTK_WINDOW(window));
}

bool has_state(GtkWindow* window, GdkWindowState state) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // The GDK window is null until the GTK window is realized, which counts as not having the
    // state.
    return gdk_window && (gdk_window_get_state(gdk_window) & state);
}

void show_about(GtkMenuItem* item, gpointer window) {
    auto* context = static_cast<const appconfig::AppContext*>(
        g_object_get_data(G_OBJECT(item), "tovali-context"));
    // Property names and values alternate, and the final nullptr ends the list.
    gtk_show_about_dialog(GTK_WINDOW(window), "program-name", context->product_name.c_str(),
                          "version", context->version.c_str(), "comments",
                          context->description.c_str(), nullptr);
}

}  // namespace

// The returned bar has no parent yet; the caller must place it in a container, which then owns it.
GtkWidget* make_menu_bar(GtkWindow* window, WebKitWebView* view,
                         const appconfig::AppContext& context) {
    GtkAccelGroup* accels = gtk_accel_group_new();
    gtk_window_add_accel_group(window, accels);
    // The window holds its own reference from here on, which keeps `accels` valid for the bindings
    // below.
    g_object_unref(accels);

    GtkWidget* bar = gtk_menu_bar_new();

    GtkWidget* file = add_submenu(bar, "_File");
    bind_key(add_item(file, "_Close Window", G_CALLBACK(close_window), window), accels, GDK_KEY_w,
             GDK_CONTROL_MASK);
    add_separator(file);
    bind_key(add_item(file, "_Quit", G_CALLBACK(close_window), window), accels, GDK_KEY_q,
             GDK_CONTROL_MASK);

    GtkWidget* edit = add_submenu(bar, "_Edit");
    // The loop variable must stay a reference: its address is stored on the item, and a copy would
    // be gone after the iteration.
    for (const EditItem& entry : kEditItems) add_edit_item(edit, entry, view);

    GtkWidget* view_menu = add_submenu(bar, "_View");
    bind_key(add_item(view_menu, "_Full Screen", G_CALLBACK(+[](GtkMenuItem*, gpointer window) {
                          // Asking for the state at click time keeps the toggle right even when
                          // the window manager changed it by other means.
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
                 // GTK 3 can report this state itself; it has no such query for full screen, hence
                 // `has_state`.
                 if (gtk_window_is_maximized(GTK_WINDOW(window))) {
                     gtk_window_unmaximize(GTK_WINDOW(window));
                 } else {
                     gtk_window_maximize(GTK_WINDOW(window));
                 }
             }),
             window);
    add_separator(window_menu);
    // Shows no key, because Ctrl+W is already bound to the File item with the same handler.
    add_item(window_menu, "_Close Window", G_CALLBACK(close_window), window);

    GtkWidget* help = add_submenu(bar, "_Help");
    GtkWidget* about = add_item(help, "_About", G_CALLBACK(show_about), window);
    // The window fills the handler's user data, so the context is attached to the item, by address
    // and without a copy.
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
        // Drops each underscore, so "Cu_t" is compared as "Cut"; a null label counts as empty.
        for (const char* c = text ? text : ""; *c; ++c) {
            if (*c != '_') shown += *c;
        }
        if (shown == label) found = GTK_MENU_ITEM(child->data);
    }
    // Frees only the list cells; the widgets still belong to `shell`, so `found` remains valid.
    g_list_free(children);
    return found;
}

}  // namespace

// Splits at the first slash: "Edit/Undo" looks up "Edit" on the bar, then "Undo" in its submenu. A
// miss at either step passes null along to the single check before activation.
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
