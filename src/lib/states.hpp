#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace corvale {

// A record behind a lock of its own, registered as one shared state.
template <class T>
struct Guarded {
  explicit Guarded(T initial) : value(std::move(initial)) {}
  std::mutex lock;
  T value;
};

// The module area: which module's view is shown, and its left edge in logical pixels.
struct Layout {
  std::optional<std::string> active;
  double left = 220.0;
};

}  // namespace corvale
