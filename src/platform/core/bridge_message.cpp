/*
 * Turns one raw bridge message into a command name and its payload, or into the error text that
 * rejects the call. The message is cut at its first two line feeds, and each part is parsed only
 * after the checks on the earlier ones have passed. The parts are views into the message, so its
 * text must stay alive during decoding, while the finished request owns its strings and bytes.
 */
#include "platform/core/bridge_message.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/json.hpp"

namespace corvale::platform {
namespace {

os::Error invalid() { return os::Error{std::string(invalid_bridge_message)}; }

// The text member `name` of a JSON object, or nullptr.
const std::string* text_member(const Json& object, const char* name) {
  // The pointer refers into the object, so it is good only while that object lives and the member
  // is unchanged.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Compares without leaking where the first difference lies.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differing bits are gathered over the whole length instead of stopping at the first: "abc"
  // against "abd" leaves 0x07 in diff.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// An empty array gives an empty byte list, which is a success. One bad element rejects the whole
// array: 255 is taken, but 256, -1 and 1.0 are not.
std::optional<std::vector<std::uint8_t>> read_bytes(const Json& body) {
  if (!body.is_array()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(body.size());
  for (const Json& b : body) {
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace

std::optional<std::string_view> take_bridge_message_part(std::string_view& rest) {
  // From "a\nb" this returns "a" and leaves "b" in rest. Without a line feed rest stays as it was.
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view part = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return part;
}

std::string bridge_message_too_large() {
  return "bridge message larger than " + std::to_string(max_bridge_message_bytes) + " bytes";
}

os::Result<BridgeRequest> decode_bridge_message(std::string_view message,
                                                const BridgeCaller& caller) {
  if (message.size() > max_bridge_message_bytes) return os::Error{bridge_message_too_large()};

  std::string_view rest = message;
  const std::optional<std::string_view> stamp_text = take_bridge_message_part(rest);
  if (!stamp_text) return invalid();
  const std::optional<Json> stamp = parse_json_text(*stamp_text);
  const std::string* key = stamp ? text_member(*stamp, "key") : nullptr;
  const std::string* href = stamp ? text_member(*stamp, "href") : nullptr;
  if (key == nullptr || href == nullptr) return invalid();
  if (!same_key(*key, caller.key)) return os::Error{"the call does not carry this run's key"};

  const std::optional<std::string_view> head_text = take_bridge_message_part(rest);
  if (!head_text) return invalid();
  std::optional<Json> head = parse_json_text(*head_text);
  const std::string* command = head ? text_member(*head, "cmd") : nullptr;
  if (command == nullptr) return invalid();

  // The page's address comes from the stamp, which the key check above has accepted, and not from
  // the head that the page writes.
  os::Status admitted = check_command_access(caller.tables, *command, caller.webview_label,
                                             caller.window_label, *href);
  if (!admitted) return admitted;

  // Only now is the page's own part of any size read.
  std::optional<Json> body = parse_json_text(rest);
  if (!body) return invalid();
  // This moves the string that command points to, so command must not be read after this line.
  BridgeRequest request{std::move(head->at("cmd").get_ref<std::string&>()), Json()};
  const auto bytes_flag = head->find("bytes");
  // Only the JSON value true selects bytes; false, 1 or "true" leave the body as JSON.
  if (bytes_flag != head->end() && *bytes_flag == true) {
    std::optional<std::vector<std::uint8_t>> bytes = read_bytes(*body);
    if (!bytes) return invalid();
    request.payload = std::move(*bytes);
  } else {
    request.payload = std::move(*body);
  }
  return request;
}

}  // namespace corvale::platform
