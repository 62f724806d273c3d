/*
 * Reads single named arguments out of a command's payload and converts them to C++ types. Each
 * reader first calls find_arg, which gives an error for a bytes payload, a null pointer for an
 * absent argument, or a pointer to the value. The reader then checks the JSON type and copies the
 * value out, or builds an error text that names the command and the key.
 */
#include "platform/core/command_args.hpp"

#include <limits>

namespace corvale::platform {
namespace {

// All errors here pass through this function and so share one prefix. A missing "title" for
// "rename" reads: invalid args `title` for command `rename`: command rename missing required key
// title.
os::Error invalid_args(std::string_view command, std::string_view key,
                       std::string_view description) {
  return os::Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                   "`: " + std::string(description)};
}

os::Error missing_key(std::string_view command, std::string_view key) {
  return invalid_args(
      command, key,
      "command " + std::string(command) + " missing required key " + std::string(key));
}

// How a mismatch report names the value that was sent.
std::string describe_value(const Json& value) {
  // Scalars are shown with their value, arrays and objects only by kind, so a large structure is
  // not copied into the error text. A string keeps its JSON quotes and escapes from dump().
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

os::Error invalid_type(std::string_view command, std::string_view key, const Json& value,
                       std::string_view expected) {
  return invalid_args(
      command, key,
      "invalid type: " + describe_value(value) + ", expected " + std::string(expected));
}

// The value under the key; nullptr when the key is missing or the payload is no object.
os::Result<const Json*> find_arg(const CommandPayload& payload, std::string_view command,
                                 std::string_view key) {
  // A bytes payload has no named arguments, so this is an error even for an optional argument, not
  // a missing key.
  const Json* json = std::get_if<Json>(&payload);
  if (json == nullptr) {
    return invalid_args(command, key,
                        "command " + std::string(command) + " expected a value for key " +
                            std::string(key) + " but the IPC call used a bytes payload");
  }
  // JSON that is no object, such as null for a call without arguments, counts as having no keys.
  // Required arguments then report a missing key and optional ones read as none.
  if (!json->is_object()) return static_cast<const Json*>(nullptr);
  const auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

}  // namespace

// A null under the key is present but of the wrong type, so it reports "invalid type: null,
// expected a string" and not a missing key. An empty string is accepted.
template <>
os::Result<std::string> read_command_arg<std::string>(const CommandPayload& payload,
                                                      std::string_view command,
                                                      std::string_view key) {
  os::Result<const Json*> value = find_arg(payload, command, key);
  if (!value) return value;
  if (*value == nullptr) return missing_key(command, key);
  if (!(*value)->is_string()) return invalid_type(command, key, **value, "a string");
  return (*value)->get<std::string>();
}

template <>
os::Result<std::optional<std::string>> read_command_arg<std::optional<std::string>>(
    const CommandPayload& payload, std::string_view command, std::string_view key) {
  os::Result<const Json*> value = find_arg(payload, command, key);
  if (!value) return value;
  // The pointer must be tested before it is followed. An empty string is not caught here and comes
  // back as a value, distinct from none.
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return invalid_type(command, key, **value, "a string or null");
  return std::optional<std::string>((*value)->get<std::string>());
}

template <>
os::Result<std::uint32_t> read_command_arg<std::uint32_t>(const CommandPayload& payload,
                                                          std::string_view command,
                                                          std::string_view key) {
  os::Result<const Json*> value = find_arg(payload, command, key);
  if (!value) return value;
  if (*value == nullptr) return missing_key(command, key);
  const Json& json = **value;
  // A JSON text with a fraction or an exponent is a float, even when its value is whole.
  if (!json.is_number_integer()) return invalid_type(command, key, json, "u32");
  constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  // The value is compared in the signedness it is stored in, before any narrowing. 4294967295
  // passes and 4294967296 fails as unsigned; -1 is stored signed and fails the lower bound, where
  // a cast first would have turned it into 4294967295.
  const bool in_range = json.is_number_unsigned()
                            ? json.get<std::uint64_t>() <= max
                            : json.get<std::int64_t>() >= 0 && json.get<std::int64_t>() <= max;
  if (!in_range) {
    return invalid_args(command, key, "invalid value: " + describe_value(json) + ", expected u32");
  }
  // The range check above makes both conversions exact, also for a non-negative value stored as
  // signed.
  return static_cast<std::uint32_t>(json.get<std::uint64_t>());
}

// Integers are accepted as well, so 3 reads as 3.0. Whole numbers beyond 2^53 may be rounded,
// since a double cannot hold all of them.
template <>
os::Result<double> read_command_arg<double>(const CommandPayload& payload, std::string_view command,
                                            std::string_view key) {
  os::Result<const Json*> value = find_arg(payload, command, key);
  if (!value) return value;
  if (*value == nullptr) return missing_key(command, key);
  if (!(*value)->is_number()) return invalid_type(command, key, **value, "f64");
  return (*value)->get<double>();
}

}  // namespace corvale::platform
