#pragma once
// Ownership helpers for GLib objects: one reference per smart pointer, and signal
// handler data that GLib frees together with the connection.
#include <glib-object.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/os.hpp"

namespace casement::gtk {

// Holds one reference to a GObject and drops it with g_object_unref.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(std::nullptr_t) {}

  // Takes over a reference the caller already owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    p.object_ = object;
    return p;
  }
  // Adds a reference of our own. A floating reference (a new widget) is sunk, so the
  // pointer owns the widget until a container takes a reference too.
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref_sink(object);
    return adopt(object);
  }

  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Plain C resources with their own free functions.
template <class T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
template <class T, void (*Free)(T*)>
using CPtr = std::unique_ptr<T, FreeWith<T, Free>>;

inline void free_gchar(gchar* p) { g_free(p); }
using GCharPtr = CPtr<gchar, free_gchar>;
using GErrorPtr = CPtr<GError, g_error_free>;
using GBytesPtr = CPtr<GBytes, g_bytes_unref>;

// Runs a callback body that GLib invokes from C. Nothing may unwind through GTK's
// frames, so an escaping exception is reported and the callback answers `fallback`.
template <class R, class F>
R shielded(R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    os::write_stderr(std::string("casement: a GTK callback failed: ") + e.what() + "\n");
  } catch (...) {
    os::write_stderr("casement: a GTK callback failed\n");
  }
  return fallback;
}

template <class F>
void shielded(F&& body) noexcept {
  shielded(0, [&] {
    body();
    return 0;
  });
}

// Connects a signal handler whose data belongs to the connection: GLib destroys it
// when the handler is disconnected or the instance is finalised.
template <class Data>
gulong connect_owned(gpointer instance, const char* signal, GCallback callback,
                     std::unique_ptr<Data> data, GConnectFlags flags = GConnectFlags(0)) {
  return g_signal_connect_data(
      instance, signal, callback, data.release(),
      [](gpointer p, GClosure*) { delete static_cast<Data*>(p); }, flags);
}

// A closure (for accelerators) whose data is destroyed with the closure.
template <class Data>
GClosure* owned_closure(GCallback callback, std::unique_ptr<Data> data) {
  return g_cclosure_new(callback, data.release(),
                        [](gpointer p, GClosure*) { delete static_cast<Data*>(p); });
}

}  // namespace casement::gtk
