#include <array>
#include <cstdint>

#include "app_config.hpp"

namespace corvale::config {
namespace {

constexpr int kSize = 32;

// A rounded square with the brand's diagonal gradient; transparent around it. Computed by
// the compiler, so the program carries the decoded pixels and decodes nothing at run time.
constexpr std::array<std::uint8_t, kSize * kSize * 4> draw_icon() {
  std::array<std::uint8_t, kSize * kSize * 4> px{};
  constexpr int lo = 2, hi = 29, radius = 7;  // the square covers [lo, hi] on both axes
  constexpr int from[3] = {0x26, 0x63, 0x97}, to[3] = {0x4f, 0xa3, 0xc7};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      bool inside = x >= lo && x <= hi && y >= lo && y <= hi;
      const int cx = x < lo + radius ? lo + radius : (x > hi - radius ? hi - radius : x);
      const int cy = y < lo + radius ? lo + radius : (y > hi - radius ? hi - radius : y);
      if (inside && (cx != x || cy != y)) {
        inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
      }
      if (!inside) continue;
      const int t = (x - lo) + (y - lo);  // 0 .. 2 * (hi - lo)
      const int span = 2 * (hi - lo);
      std::uint8_t* p = &px[static_cast<std::size_t>((y * kSize + x) * 4)];
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<std::uint8_t>(from[c] + (to[c] - from[c]) * t / span);
      }
      p[3] = 0xff;
    }
  }
  return px;
}

constexpr auto kIconPixels = draw_icon();

}  // namespace

platform::RgbaImage default_window_icon() { return {kSize, kSize, kIconPixels}; }

}  // namespace corvale::config
