// The window's menu bar: File, Edit, View, Window and Help.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "appconfig/app_context.h"

namespace tovali::shell {

// Edit items act on `view`; Close Window and Quit close `window` as its close button does,
// so the page's leave guard still asks. Only shortcuts the page does not use are bound
// (Ctrl+W, Ctrl+Q, F11): the page keeps Ctrl+Z, Ctrl+S and the rest for itself.
GtkWidget* make_menu_bar(GtkWindow* window, WebKitWebView* view,
                         const appconfig::AppContext& context);

}  // namespace tovali::shell
