#pragma once
// Owning pointers for GLib-allocated memory and GObject references, so every
// early return gives back what it took.
#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace ardelle::host {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) {
      g_object_unref(p);
    }
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Adopts a reference the caller already owns (a `_new` result, a transfer-full return).
template <typename T>
GObjectPtr<T> adopt(T* p) {
  return GObjectPtr<T>(p);
}

// Takes an extra reference on a borrowed object.
template <typename T>
GObjectPtr<T> retain(T* p) {
  if (p != nullptr) {
    g_object_ref(p);
  }
  return GObjectPtr<T>(p);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e != nullptr) {
      g_error_free(e);
    }
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace ardelle::host
