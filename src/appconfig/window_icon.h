// The application's icon art, drawn at any size: the window icon and the packaging icons
// come from the same drawing.
#pragma once

#include "appconfig/app_context.h"

namespace tovali::appconfig {

// The icon as `size` × `size` RGBA pixels (straight alpha, row by row).
WindowIcon draw_app_icon(int size);

}  // namespace tovali::appconfig
