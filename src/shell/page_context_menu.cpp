#include "shell/page_context_menu.h"

#include <string>

#ifdef TOVALI_TEST_HOOKS
#include "shell/test_hooks.h"
#endif

namespace tovali::shell {

namespace {

// What the engine offers for browsing: of no use in an application's page, and Reload
// would drop the open project without a word.
bool is_browsing_item(WebKitContextMenuItem* item) {
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return true;
        default:
            return false;
    }
}

void remove_browsing_items(WebKitContextMenu* menu) {
    for (guint i = webkit_context_menu_get_n_items(menu); i > 0; --i) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i - 1);
        if (is_browsing_item(item)) webkit_context_menu_remove(menu, item);
    }
}

// TRUE: no menu. Where the page has a menu of its own (the block canvas) it cancels the
// right click, and the engine offers none there.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
    const bool editable = webkit_hit_test_result_context_is_editable(hit);
    if (editable) remove_browsing_items(menu);
    const bool shown = editable && webkit_context_menu_get_n_items(menu) > 0;
#ifdef TOVALI_TEST_HOOKS
    test_hooks::log_event(shown ? "context-menu editing" : "context-menu none");
#endif
    return shown ? FALSE : TRUE;
}

// Engine quirk (WebKitGTK 2.50 on GTK 3): the engine's menu takes the release of the button
// that opened it, and the page goes on taking that button for held: its next press starts
// no pointer gesture, so the block canvas's own menu no longer opens. The release is handed
// to the view once the menu has closed.
void hand_back_release(WebKitWebView* view, gpointer) {
    GtkWidget* widget = GTK_WIDGET(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!window || !pointer) return;
    double x = 0;
    double y = 0;
    gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
    int root_x = 0;
    int root_y = 0;
    gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
    GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    event->button.state = GDK_BUTTON3_MASK;
    event->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(event, pointer);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

}  // namespace

void limit_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "context-menu-dismissed", G_CALLBACK(hand_back_release), nullptr);
}

#ifdef TOVALI_TEST_HOOKS
namespace {

std::string shown_labels(GtkWidget* menu) {
    std::string labels;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child; child = child->next) {
        auto* widget = GTK_WIDGET(child->data);
        if (!gtk_widget_get_visible(widget) || !GTK_IS_MENU_ITEM(widget)) continue;
        std::string label;
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            label = "-";
        } else {
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
            for (const char* c = text ? text : ""; *c; ++c) {
                if (*c != '_') label += *c;
            }
        }
        labels += (labels.empty() ? "" : "|") + label;
    }
    g_list_free(children);
    return labels;
}

gboolean on_widget_mapped(GSignalInvocationHint*, guint, const GValue* params, gpointer unmapped) {
    GObject* widget = G_OBJECT(g_value_get_object(&params[0]));
    if (GTK_IS_MENU(widget)) {
        test_hooks::log_event(unmapped ? std::string("popup-menu-closed")
                                       : "popup-menu " + shown_labels(GTK_WIDGET(widget)));
    }
    return TRUE;
}

}  // namespace

void log_popup_menus() {
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_widget_mapped,
                               nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, on_widget_mapped,
                               GINT_TO_POINTER(1), nullptr);
}
#endif

}  // namespace tovali::shell
