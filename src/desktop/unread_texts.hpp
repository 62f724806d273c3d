#pragma once

#include <cstdint>
#include <string>

namespace corvale {

// The window title for an unread count: "Corvale", or "Corvale (n)".
inline std::string unread_window_title(std::uint32_t n) {
  return n == 0 ? "Corvale" : "Corvale (" + std::to_string(n) + ")";
}

// The tray tooltip for an unread count, singular for one message.
inline std::string unread_tray_tooltip(std::uint32_t n) {
  if (n == 0) return "Corvale";
  if (n == 1) return "Corvale: 1 unread message";
  return "Corvale: " + std::to_string(n) + " unread messages";
}

}  // namespace corvale
