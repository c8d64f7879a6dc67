/*
 * Gathers the facts from which `renders_in_software` decides, without deciding anything itself.
 * The acceleration policy is read at once, while the environment and the device are handed over as
 * functions, so EGL is not touched until `device` is called. That call goes from the GDK display
 * to its EGL display, then to the EGL device and its render node, and gives nullopt when a step on
 * the way to the device fails.
 */
#include "shell/rendering_facts.h"

#include <epoxy/egl.h>
#include <gdk/gdk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

// Of EGL_EXT_device_drm_render_node; libepoxy 1.5 does not define it yet.
#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
#define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif

namespace tovali::shell {

namespace {

// The display's EGL connection, as the engine opens it for the same native display.
EGLDisplay egl_display_of(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        return eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display),
                                        nullptr);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        return eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR,
                                        gdk_wayland_display_get_wl_display(display), nullptr);
    }
#endif
    return EGL_NO_DISPLAY;
}

// Matches whole words of a space-separated list, because one extension's name can begin another's:
// "EGL_EXT_device_drm" is not found in a list holding only "EGL_EXT_device_drm_render_node". A
// null list holds no word.
bool has_word(const char* list, const char* word) {
    if (!list) return false;
    const std::size_t length = std::strlen(word);
    for (const char* at = std::strstr(list, word); at; at = std::strstr(at + 1, word)) {
        const bool starts = at == list || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

std::optional<GpuDevice> gpu_device_of(GdkDisplay* display) {
    // These are client extensions, hence asked without a display. They come first because libepoxy
    // aborts the process when a function it cannot resolve is called.
    if (!display || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_query")) {
        return std::nullopt;
    }
    EGLDisplay egl = egl_display_of(display);
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return std::nullopt;
    EGLAttrib attribute = 0;
    if (!eglQueryDisplayAttribEXT(egl, EGL_DEVICE_EXT, &attribute) || !attribute) {
        return std::nullopt;
    }
    // EGL returns the device handle as an integer attribute, so it is cast back.
    auto device = reinterpret_cast<EGLDeviceEXT>(attribute);
    const char* extensions = eglQueryDeviceStringEXT(device, EGL_EXTENSIONS);
    GpuDevice gpu;
    gpu.software = has_word(extensions, "EGL_MESA_device_software");
    if (has_word(extensions, "EGL_EXT_device_drm_render_node")) {
        const char* node = eglQueryDeviceStringEXT(device, EGL_DRM_RENDER_NODE_FILE_EXT);
        if (node) gpu.render_node = node;
    }
    gpu.render_node_usable =
        !gpu.render_node.empty() && access(gpu.render_node.c_str(), R_OK | W_OK) == 0;
    return gpu;
}

}  // namespace

RenderingFacts read_rendering_facts(WebKitWebView* view) {
    RenderingFacts facts;
    facts.environment = [](const char* name) -> const char* { return std::getenv(name); };
    facts.acceleration_never =
        webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)) ==
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    // The function keeps a bare pointer and takes no reference, so it may only be called while the
    // display is open.
    facts.device = [display] { return gpu_device_of(display); };
    return facts;
}

}  // namespace tovali::shell
