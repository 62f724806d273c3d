/*
 * Answers the "app" group's commands from the application's settings and fixed values. It gets the
 * part of the name after the first dot, and false tells the bridge to answer that the command was
 * not found.
 */
#include "platform/bridge_groups.hpp"

namespace corvale::platform {
namespace {

constexpr char kPlatformVersion[] = CORVALE_PLATFORM_VERSION;

}  // namespace

bool handle_app_command(App::Impl& impl, std::string_view command, CommandCall& call) {
  const AppContext& context = impl.app->context();
  Json result;
  if (command == "name") {
    result = context.settings.identity.product_name;
  } else if (command == "version") {
    result = context.settings.identity.version;
  } else if (command == "identifier") {
    result = context.settings.identity.identifier;
  } else if (command == "bundle_type") {
    result = nullptr;  // not run from an installer's bundle
  } else if (command == "framework_version") {
    result = kPlatformVersion;
  } else if (command == "supports_multiple_windows") {
    result = true;
  } else if (command == "register_listener" || command == "remove_listener") {
    result = nullptr;  // the application sends no events of its own
  } else {
    return false;
  }
  // The bridge puts this text into its reply unquoted, so even a plain name must be encoded as
  // JSON first.
  respond_to_command(call, json_text(result));
  return true;
}

}  // namespace corvale::platform
