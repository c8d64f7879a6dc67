// Where the window draws the view whole: only where the engine renders in software, and
// wherever that cannot be told.
#include "shell/software_rendering.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tovali::shell {
namespace {

GpuDevice gpu() {
    return GpuDevice{false, "/dev/dri/renderD128", true};
}

struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    bool acceleration_never;
    std::optional<GpuDevice> device;
    bool software;
};

TEST(SoftwareRendering, OnlyAnUsableGpuWithoutSoftwareSwitchesRendersOnTheGpu) {
    GpuDevice llvmpipe{true, "", false};
    GpuDevice unreadable_node = gpu();
    unreadable_node.render_node_usable = false;
    GpuDevice no_node = gpu();
    no_node.render_node.clear();
    const Case cases[] = {
        {"a GPU with its render node", {}, false, gpu(), false},
        // Each would keep a machine whose frames come in shared memory from the redraw.
        {"no EGL device to ask", {}, false, std::nullopt, true},
        {"Mesa's software device", {}, false, llvmpipe, true},
        {"a device without a render node", {}, false, no_node, true},
        {"a render node this process cannot open", {}, false, unreadable_node, true},
        {"the settings never accelerate", {}, true, gpu(), true},
        {"compositing switched off",
         {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
         false,
         gpu(),
         true},
        {"frames forced into shared memory",
         {{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}},
         false,
         gpu(),
         true},
        {"the DMA-BUF renderer off", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, false, gpu(), true},
        {"Skia on the processor", {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, false, gpu(), true},
        {"Mesa told to rasterise in software",
         {{"LIBGL_ALWAYS_SOFTWARE", "true"}},
         false,
         gpu(),
         true},
        {"Mesa's llvmpipe chosen by name", {{"GALLIUM_DRIVER", "llvmpipe"}}, false, gpu(), true},
        // A switch set to "0" or to nothing is off, as the engine reads it.
        {"switches set to 0 or empty",
         {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}, {"LIBGL_ALWAYS_SOFTWARE", ""}},
         false,
         gpu(),
         false},
        {"a hardware Gallium driver", {{"GALLIUM_DRIVER", "radeonsi"}}, false, gpu(), false},
    };
    for (const Case& c : cases) {
        RenderingFacts facts;
        facts.environment = [&c](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        facts.acceleration_never = c.acceleration_never;
        facts.device = [&c] { return c.device; };
        EXPECT_EQ(renders_in_software(facts), c.software) << c.what;
    }
}

}  // namespace
}  // namespace tovali::shell
