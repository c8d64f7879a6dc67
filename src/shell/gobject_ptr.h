// Owning pointers for GLib objects, so every reference taken is released on every path.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tovali::shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GVariantUnref {
    void operator()(GVariant* value) const {
        if (value) g_variant_unref(value);
    }
};

// Holds a sunk reference: g_variant_ref_sink() the floating value a builder makes.
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace tovali::shell
