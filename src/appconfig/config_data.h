// Constants that the build generates from config/app.json.
#pragma once

#include "appconfig/app_context.h"

namespace tovali::appconfig {

// Every value of config/app.json; the icon is left empty (it is drawn, not configured).
AppContext configured_app_context();

}  // namespace tovali::appconfig
