#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace corvale::platform {

// Z85 text of data whose length is a multiple of four (five characters per four bytes).
std::string z85_encode(std::span<const std::uint8_t> data);

// The per-run command key: 16 bytes from the system's random source as 20 characters of Z85.
// A failing random source (other than an interrupted read) is a fault.
std::string draw_command_key();

}  // namespace corvale::platform
