#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/command_args.hpp"

namespace corvale::fuzz {

// Reads every argument the commands read, in each kind, and checks each value against the JSON
// that was sent; a raw byte payload carries no named arguments.
inline void read_arguments(const platform::CommandPayload& payload, std::string_view command) {
  using platform::Json;
  using platform::read_command_arg;
  const Json* args = std::get_if<Json>(&payload);
  for (const char* key : {"title", "body", "conversationId", "count", "module", "left", "event"}) {
    const Json* sent = nullptr;
    if (args != nullptr && args->is_object()) {
      if (auto it = args->find(key); it != args->end()) sent = &*it;
    }
    const auto text = read_command_arg<std::string>(payload, command, key);
    if (text && (sent == nullptr || !sent->is_string() || *text != sent->get<std::string>())) {
      std::abort();
    }
    const auto maybe = read_command_arg<std::optional<std::string>>(payload, command, key);
    if (maybe && maybe->has_value() && (sent == nullptr || !sent->is_string())) std::abort();
    const auto count = read_command_arg<std::uint32_t>(payload, command, key);
    if (count && (sent == nullptr || !sent->is_number_integer() || *sent != Json(*count))) {
      std::abort();
    }
    const auto number = read_command_arg<double>(payload, command, key);
    if (number && (sent == nullptr || !sent->is_number())) std::abort();
    if (args == nullptr && (text || maybe || count || number)) std::abort();
  }
}

}  // namespace corvale::fuzz
