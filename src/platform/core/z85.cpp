/*
 * Turns bytes into Z85 text, four at a time, and makes the command key by encoding 16 random bytes
 * from the kernel.
 */
#include "platform/core/z85.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "os/fault.hpp"

namespace corvale::platform {
namespace {
constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char block[5];
    // Division yields the lowest digit first, so the block fills from its end: bytes 0, 0, 0, 86
    // become "00011".
    for (int j = 4; j >= 0; --j) {
      block[j] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

std::string draw_command_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked, so each pass requests the rest; an interrupted
  // call leaves filled unchanged.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      os::fault(std::string("unexpected error: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return z85_encode(bytes);
}

}  // namespace corvale::platform
