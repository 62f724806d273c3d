#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace corvale::platform {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a constructor's result, a "transfer full" return).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own.
  static GObjectPtr ref(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }
  GObjectPtr(const GObjectPtr& other) : p_(other.p_) {
    if (p_ != nullptr) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_ != nullptr) g_object_unref(p_);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : p_(object) {}
  T* p_ = nullptr;
};

// Hands the state to the object, which frees it with itself; the state stays where it is, so
// signal handlers may take its address.
template <class T>
T* attach_state(gpointer object, const char* key, std::unique_ptr<T> state) {
  T* raw = state.release();
  g_object_set_data_full(G_OBJECT(object), key, raw, [](gpointer p) { delete static_cast<T*>(p); });
  return raw;
}

// Deleters of a C++ object handed to GLib as user data: a destroy notify and a closure notify.
template <class T>
void delete_user_data(gpointer data) {
  delete static_cast<T*>(data);
}
template <class T>
void delete_closure_data(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

}  // namespace corvale::platform
