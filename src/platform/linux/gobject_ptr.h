#pragma once
// Small owning handles so that early returns never leak a GObject or GError.
#include <glib-object.h>

#include <memory>

namespace mavo::platform::gtk {

// A deleter that hands a non-null pointer to the library's own free function.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
template <class T, auto Free>
using OwnedPtr = std::unique_ptr<T, FreeWith<Free>>;

using GObjectUnref = FreeWith<g_object_unref>;
template <class T>
using GObjectPtr = OwnedPtr<T, g_object_unref>;
using GErrorPtr = OwnedPtr<GError, g_error_free>;
using GBytesPtr = OwnedPtr<GBytes, g_bytes_unref>;
// Holds a sunk reference: wrap g_variant_ref_sink(...) of a new value.
using GVariantPtr = OwnedPtr<GVariant, g_variant_unref>;
using GCharPtr = OwnedPtr<gchar, g_free>;

}  // namespace mavo::platform::gtk
