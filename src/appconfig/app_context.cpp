/*
 * Completes the configured application context with an icon drawn at start-up, since the
 * configuration itself leaves the icon empty.
 */
#include "appconfig/app_context.h"

#include "appconfig/config_data.h"
#include "appconfig/window_icon.h"

namespace tovali::appconfig {

namespace {
constexpr int kWindowIconSize = 32;
}

AppContext build_app_context() {
    AppContext context = configured_app_context();
    context.icon = draw_app_icon(kWindowIconSize);
    return context;
}

}  // namespace tovali::appconfig
