#include "shell/software_rendering.h"

#include <cstring>

namespace tovali::shell {

namespace {

// Switches of the engine and of Mesa that keep the page's frames off the GPU; each counts
// when set to anything but "" or "0", as the engine reads them.
constexpr const char* kSoftwareSwitches[] = {
    "WEBKIT_DISABLE_COMPOSITING_MODE",
    "WEBKIT_DISABLE_DMABUF_RENDERER",
    "WEBKIT_DMABUF_RENDERER_FORCE_SHM",
    "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
    "LIBGL_ALWAYS_SOFTWARE",
};

// Mesa's drivers that rasterise on the processor.
constexpr const char* kSoftwareDrivers[] = {"llvmpipe", "softpipe", "swrast"};

bool switched_on(const char* value) {
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

bool renders_in_software(const RenderingFacts& facts) {
    if (facts.acceleration_never) return true;
    if (facts.environment) {
        for (const char* name : kSoftwareSwitches) {
            if (switched_on(facts.environment(name))) return true;
        }
        const char* driver = facts.environment("GALLIUM_DRIVER");
        for (const char* software : kSoftwareDrivers) {
            if (driver && std::strcmp(driver, software) == 0) return true;
        }
    }
    const std::optional<GpuDevice> device = facts.device ? facts.device() : std::nullopt;
    if (!device) return true;
    return device->software || device->render_node.empty() || !device->render_node_usable;
}

}  // namespace tovali::shell
