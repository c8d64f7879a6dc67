// What the window process can read of how the engine will render a view.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/software_rendering.h"

namespace tovali::shell {

// The view's settings, the environment and the EGL device of the view's display. Main thread,
// while the view lives; the display's EGL connection stays open (the engine shares it).
RenderingFacts read_rendering_facts(WebKitWebView* view);

}  // namespace tovali::shell
