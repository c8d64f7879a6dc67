// The window's menu bar: File, Edit, View, Window and Help.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "appconfig/app_context.h"

namespace tovali::shell {

// Edit items act on `view`; Close Window and Quit close `window` as its close button does,
// so the page's leave guard still asks. Only shortcuts the page does not use are bound
// (Ctrl+W, Ctrl+Q, F11): the page keeps Ctrl+Z, Ctrl+S and the rest for itself.
GtkWidget* make_menu_bar(GtkWindow* window, WebKitWebView* view,
                         const appconfig::AppContext& context);

#ifdef TOVALI_TEST_HOOKS
// Activates the item at `path` ("Edit/Undo": labels as shown, without mnemonic marks) as a
// click on it does. False when the menu bar has no such item.
bool activate_menu_item(GtkWidget* bar, std::string_view path);
#endif

}  // namespace tovali::shell
