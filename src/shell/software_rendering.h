// Whether the engine renders the page in software, handing the window its frames in shared
// memory: told from what the window process can read of the machine, before any frame.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovali::shell {

// The GPU behind the display, as its EGL device describes itself.
struct GpuDevice {
    bool software = false;            // a software rasteriser (Mesa's llvmpipe, softpipe)
    std::string render_node;          // its DRM render node, empty when it names none
    bool render_node_usable = false;  // this process may open it for reading and writing
};

struct RenderingFacts {
    // Reads an environment variable: null when it is unset.
    std::function<const char*(const char*)> environment;
    bool acceleration_never = false;  // the view's settings never accelerate
    // Asks the display for its GPU, only when nothing else has decided: empty when it could
    // not be asked.
    std::function<std::optional<GpuDevice>()> device;
};

// True unless every fact says the engine has a GPU to render with: what cannot be told
// counts as software.
bool renders_in_software(const RenderingFacts& facts);

}  // namespace tovali::shell
