#include "shell/page_context_menu.h"

#include <string>
#include <string_view>
#include <utility>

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

// What the view's menus need between their signals: the page's words for the menu on
// selected text, and how the open menu came up.
struct MenuState {
    std::string copy;  // the page's words; empty: the engine's
    std::string select_all;
    guint pressed_button = 0;  // the pointer button whose press opened the menu; 0: the keyboard
};

constexpr const char* kMenuStateKey = "tovali-page-menu";

MenuState* state_of(WebKitWebView* view) {
    return static_cast<MenuState*>(g_object_get_data(G_OBJECT(view), kMenuStateKey));
}

WebKitContextMenuItem* item_with_words(WebKitContextMenuAction action, const std::string& words) {
    return words.empty()
               ? webkit_context_menu_item_new_from_stock_action(action)
               : webkit_context_menu_item_new_from_stock_action_with_label(action, words.c_str());
}

// Engine quirk (WebKitGTK 2.50 on GTK 3): once the engine has been asked for a menu on a
// pointer press, the release of that button never reaches the page, whether the menu is shown
// (it takes the release) or refused. The page goes on taking the button for held: its next
// press starts no pointer gesture, so the block canvas's own menu no longer opens. The release
// is handed to the view through GTK's own event path once the menu has gone. A menu opened
// from the keyboard had no press, and gets no release: the page would take it for a stray one.
struct HeldButton {
    GWeakRef view;
    guint button = 0;
};

gboolean hand_back_release(gpointer data) {
    auto* held = static_cast<HeldButton*>(data);
    const guint button = held->button;
    auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(&held->view));
    g_weak_ref_clear(&held->view);
    delete held;
    if (!widget) return G_SOURCE_REMOVE;
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (window && pointer && gtk_widget_get_realized(widget)) {
        double x = 0;
        double y = 0;
        gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
        int root_x = 0;
        int root_y = 0;
        gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x,
                                   &root_y);
        GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.x_root = root_x;
        event->button.y_root = root_y;
        event->button.state = GDK_BUTTON1_MASK << (button - 1);
        event->button.button = button;
        gdk_event_set_device(event, pointer);
        gdk_event_put(event);
        gdk_event_free(event);
    }
    g_object_unref(widget);
    return G_SOURCE_REMOVE;
}

// After the signal that asked for the menu, or that told it has gone, has returned.
void hand_back_later(WebKitWebView* view, guint button) {
    auto* held = new HeldButton;
    g_weak_ref_init(&held->view, view);
    held->button = button;
    g_idle_add_full(G_PRIORITY_DEFAULT, hand_back_release, held, nullptr);
}

// TRUE: no menu. A text field keeps its editing items; selected text that cannot be edited
// (the generated prompt, an AI answer) offers Copy and Select All; elsewhere the engine shows
// none. Where the page has a menu of its own (the block canvas) it cancels the right click,
// and the engine offers none there.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                         WebKitHitTestResult* hit, gpointer) {
    MenuState* state = state_of(view);
    const char* shown_as = "none";
    if (webkit_hit_test_result_context_is_editable(hit)) {
        remove_browsing_items(menu);
        if (webkit_context_menu_get_n_items(menu) > 0) shown_as = "editing";
    } else if (webkit_hit_test_result_context_is_selection(hit)) {
        webkit_context_menu_remove_all(menu);
        webkit_context_menu_append(menu,
                                   item_with_words(WEBKIT_CONTEXT_MENU_ACTION_COPY, state->copy));
        webkit_context_menu_append(
            menu, item_with_words(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, state->select_all));
        shown_as = "selection";
    }
    const bool shown = std::string_view(shown_as) != "none";
    guint button = 0;
    if (!event || gdk_event_get_event_type(event) != GDK_BUTTON_PRESS ||
        !gdk_event_get_button(event, &button)) {
        button = 0;
    }
    state->pressed_button = shown ? button : 0;
    if (!shown && button != 0) hand_back_later(view, button);
#ifdef TOVALI_TEST_HOOKS
    test_hooks::log_event(std::string("context-menu ") + shown_as);
#endif
    return shown ? FALSE : TRUE;
}

void on_menu_dismissed(WebKitWebView* view, gpointer) {
    MenuState* state = state_of(view);
    if (state->pressed_button != 0) hand_back_later(view, std::exchange(state->pressed_button, 0));
}

}  // namespace

void limit_context_menu(WebKitWebView* view) {
    g_object_set_data_full(G_OBJECT(view), kMenuStateKey, new MenuState,
                           [](gpointer state) { delete static_cast<MenuState*>(state); });
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "context-menu-dismissed", G_CALLBACK(on_menu_dismissed), nullptr);
}

void set_menu_words(WebKitWebView* view, const char* words) {
    MenuState* state = state_of(view);
    if (!state || !words) return;
    const std::string_view text(words);
    const std::size_t line = text.find('\n');
    if (line == std::string_view::npos) return;
    state->copy = text.substr(0, line);
    state->select_all = text.substr(line + 1);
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
