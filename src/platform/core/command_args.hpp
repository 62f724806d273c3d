#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/result.hpp"
#include "platform/core/json.hpp"

namespace corvale::platform {

// What a page sent with a command: JSON (an object of named arguments) or raw bytes.
using CommandPayload = std::variant<Json, std::vector<std::uint8_t>>;

// Reads the argument `key` of `command` as T, or rejects the call with
// "invalid args `<key>` for command `<command>`: <description>". T is one of std::string
// (text), std::optional<std::string> (text; missing or null gives none), std::uint32_t (a JSON
// integer from 0 to 4294967295) and double (any JSON number).
template <class T>
os::Result<T> read_command_arg(const CommandPayload& payload, std::string_view command,
                               std::string_view key);

template <>
os::Result<std::string> read_command_arg<std::string>(const CommandPayload& payload,
                                                      std::string_view command,
                                                      std::string_view key);
template <>
os::Result<std::optional<std::string>> read_command_arg<std::optional<std::string>>(
    const CommandPayload& payload, std::string_view command, std::string_view key);
template <>
os::Result<std::uint32_t> read_command_arg<std::uint32_t>(const CommandPayload& payload,
                                                          std::string_view command,
                                                          std::string_view key);
template <>
os::Result<double> read_command_arg<double>(const CommandPayload& payload, std::string_view command,
                                            std::string_view key);

}  // namespace corvale::platform
