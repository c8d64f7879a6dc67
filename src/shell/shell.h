// The application's window and event loop, for the program's entry. No GUI types here.
#pragma once

#include <optional>
#include <string>

#include "appconfig/app_context.h"
#include "main/dispatcher.h"
#include "shell/gtk_platform.h"

namespace tovali::shell {

// Builds the window from `context`, shows the page and runs the event loop on the calling
// thread until the window closes. Page calls go to `dispatch`; its `platform` must be
// `platform`. Returns an error text when the application cannot be built (no display).
std::optional<std::string> run_application(const appconfig::AppContext& context,
                                           DispatchContext& dispatch, GtkPlatform& platform);

}  // namespace tovali::shell
