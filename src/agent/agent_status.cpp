#include "agent/agent_status.hpp"

#include "agent/agent_http.hpp"
#include "agent/agent_locations.hpp"
#include "os/text.hpp"
#include "platform/core/json.hpp"

namespace corvale {
namespace {

// A count written without sign, fraction or exponent that fits in 64 bits unsigned.
std::optional<std::uint64_t> read_total(const platform::Json& stats) {
  if (!stats.is_object()) return std::nullopt;
  const auto total = stats.find("total");
  if (total == stats.end() || !total->is_number_unsigned()) return std::nullopt;
  return total->get<std::uint64_t>();
}

// The member's text, trimmed, when it is a string that is not blank.
std::optional<std::string> read_owner_field(const platform::Json& account, const char* key) {
  const auto field = account.find(key);
  if (field == account.end() || !field->is_string()) return std::nullopt;
  const std::string_view trimmed = os::trim_text(field->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The signed-in account's e-mail address, else its name; only while "connected" is true.
std::optional<std::string> read_owner(const std::optional<platform::Json>& account) {
  if (!account || !account->is_object()) return std::nullopt;
  const auto connected = account->find("connected");
  if (connected == account->end() || !connected->is_boolean() || !connected->get<bool>()) {
    return std::nullopt;
  }
  if (auto email = read_owner_field(*account, "email")) return email;
  return read_owner_field(*account, "name");
}

}  // namespace

AgentStatus agent_status_probe(const os::AppPaths& app) {
  AgentStatus status;
  const auto stats = agent_get("/api/stats");
  if (!stats) {
    status.installed = shipped_agent_archive(app).has_value() || find_installed_agent().has_value();
    return status;
  }
  status.running = true;
  status.installed = true;
  status.total = read_total(*stats);
  status.owner = read_owner(agent_get("/api/account/status"));
  return status;
}

std::string write_agent_status(const AgentStatus& status) {
  platform::OrderedJson object = platform::OrderedJson::object();
  object["running"] = status.running;
  object["total"] = status.total ? platform::OrderedJson(*status.total) : nullptr;
  object["installed"] = status.installed;
  object["owner"] = status.owner ? platform::OrderedJson(*status.owner) : nullptr;
  return object.dump();
}

}  // namespace corvale
