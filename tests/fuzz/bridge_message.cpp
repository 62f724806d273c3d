// One message of the bridge's isolated script, decoded as the bridge decodes it for the sidebar
// and for the messaging view, and the decoded call's arguments read as the commands read them.
// An input without a line feed could never be a whole message: it is taken as the arguments of
// an admitted call instead, so that bare JSON texts (the JSONTestSuite's) reach the reading.
#include "platform/core/bridge_message.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/access_tables.hpp"
#include "platform/core/json.hpp"
#include "read_arguments.hpp"

namespace {

using namespace corvale::platform;

constexpr std::string_view kKey = "k3y-of-this-run";

const std::string* text_member(const std::optional<Json>& object, const char* name) {
  if (!object || !object->is_object()) return nullptr;
  const auto it = object->find(name);
  return it != object->end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

void decode_as(const AccessTables& tables, std::string_view label, std::string_view message) {
  const BridgeCaller caller{kKey, tables, label, "main"};
  const corvale::os::Result<BridgeRequest> call = decode_bridge_message(message, caller);

  // The decisions in their order: the stamp and its key, the head, then the access check,
  // and only then the arguments.
  std::string_view rest = message;
  const auto stamp_text = take_bridge_message_part(rest);
  const std::optional<Json> stamp = stamp_text ? parse_json_text(*stamp_text) : std::nullopt;
  const std::string* key = text_member(stamp, "key");
  const std::string* href = text_member(stamp, "href");
  if (key == nullptr || href == nullptr) {
    if (call || call.error() != invalid_bridge_message) std::abort();
    return;
  }
  if (*key != kKey) {
    if (call || call.error() != "the call does not carry this run's key") std::abort();
    return;
  }
  const auto head_text = take_bridge_message_part(rest);
  const std::optional<Json> head = head_text ? parse_json_text(*head_text) : std::nullopt;
  const std::string* command = text_member(head, "cmd");
  if (command == nullptr) {
    if (call || call.error() != invalid_bridge_message) std::abort();
    return;
  }
  const corvale::os::Status admitted = check_command_access(tables, *command, label, "main", *href);
  if (!admitted) {
    if (call || call.error() != admitted.error()) std::abort();
    return;
  }
  if (!call) {
    if (call.error() != invalid_bridge_message) std::abort();
    return;
  }
  if (call->command != *command) std::abort();
  corvale::fuzz::read_arguments(call->payload, call->command);
}

}  // namespace

// The size bound, once per run: it lies beyond any input the fuzzer makes.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const AccessTables tables = corvale::config::build_access_tables();
  const BridgeCaller caller{kKey, tables, "main", "main"};
  std::string message = std::string(R"({"key":")") + std::string(kKey) +
                        R"(","href":"corvale://localhost/"})"
                        "\n"
                        R"({"cmd":"agent_status"})"
                        "\n{}";
  message.resize(max_bridge_message_bytes, ' ');
  if (!decode_bridge_message(message, caller)) std::abort();
  message += ' ';
  const auto refused = decode_bridge_message(message, caller);
  if (refused || refused.error() != bridge_message_too_large()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AccessTables tables = corvale::config::build_access_tables();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string message;
  if (input.find('\n') == std::string_view::npos) {
    message = std::string(R"({"key":")") + std::string(kKey) +
              R"(","href":"corvale://localhost/index.html"})"
              "\n"
              R"({"cmd":"open_module"})"
              "\n";
    message += input;
    input = message;
  }
  for (std::string_view label : {"main", "module-messaging"}) decode_as(tables, label, input);
  return 0;
}
