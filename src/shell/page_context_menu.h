// The web view's own context menu, cut down to what an application's page offers.
#pragma once

#include <webkit2/webkit2.h>

namespace tovali::shell {

// From now on a right click in `view` offers no browsing (Back, Forward, Stop, Reload,
// links, the inspector): a text field keeps its editing items, selected text offers Copy and
// Select All, the rest of the page shows no menu of the engine's. The page's own menus (the
// block canvas) are untouched.
void limit_context_menu(WebKitWebView* view);

// The page's words for the menu on selected text, as "<Copy>\n<Select All>"; until they come,
// the engine's own. For a view given to `limit_context_menu`.
void set_menu_words(WebKitWebView* view, const char* words);

#ifdef TOVALI_TEST_HOOKS
// Logs every menu that GTK pops up as "popup-menu <item>|<item>…" with the labels as
// shown ("-" for a separator), and "popup-menu-closed" when it goes.
void log_popup_menus();
#endif

}  // namespace tovali::shell
