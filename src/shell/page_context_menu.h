// The web view's own context menu, cut down to what an application's page offers.
#pragma once

#include <webkit2/webkit2.h>

namespace tovali::shell {

// From now on a right click in `view` offers no browsing (Back, Forward, Stop, Reload,
// links, the inspector): a text field keeps its editing items, the rest of the page shows
// no menu of the engine's. The page's own menus (the block canvas) are untouched.
void limit_context_menu(WebKitWebView* view);

#ifdef TOVALI_TEST_HOOKS
// Logs every menu that GTK pops up as "popup-menu <item>|<item>…" with the labels as
// shown ("-" for a separator), and "popup-menu-closed" when it goes.
void log_popup_menus();
#endif

}  // namespace tovali::shell
