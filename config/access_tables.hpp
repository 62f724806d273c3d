#pragma once

#include <span>
#include <string_view>

#include "platform/core/acl.hpp"

namespace corvale::config {

// The web views that the grants name.
inline constexpr std::string_view sidebar_label = "main";
inline constexpr std::string_view messaging_label = "module-messaging";

// One command of a platform group; its key in the tables is "<group>.<name>".
struct PlatformCommand {
  std::string_view name;
  bool in_default_set;
};

// A platform manifest and the commands its permissions name, in the manifest's order.
struct CommandGroup {
  std::string_view manifest_key;
  std::string_view group;
  std::span<const PlatformCommand> commands;
};

// The nine core groups, then the desktop-notification service and the link opener.
extern const std::span<const CommandGroup> platform_command_groups;

// The program's own seven commands, keyed by their bare names.
extern const std::span<const std::string_view> app_commands;

// "https://<host>/*": the messaging app's pages over https, any path, query and fragment.
os::Result<platform::RemotePattern> parse_messaging_origin(std::string_view host);

// Every manifest with its permissions and default sets, the grants of the sidebar and of the
// messaging page, and the link opener's global scope. Ends the process if the messaging
// origin pattern does not compile.
platform::AccessTables build_access_tables();

}  // namespace corvale::config
