#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/result.hpp"
#include "platform/core/glob_pattern.hpp"
#include "platform/core/json.hpp"
#include "platform/core/url_pattern.hpp"

namespace corvale::platform {

// Pages of the program's own built-in origin have URLs like "corvale://localhost/index.html".
inline constexpr std::string_view builtin_scheme = "corvale";
inline constexpr std::string_view builtin_host = "localhost";
inline constexpr std::string_view builtin_origin = "corvale://localhost";
static_assert(builtin_origin.substr(0, builtin_scheme.size()) == builtin_scheme &&
              builtin_origin.substr(builtin_scheme.size(), 3) == "://" &&
              builtin_origin.substr(builtin_scheme.size() + 3) == builtin_host);

// Whether the URL is of the built-in origin: its scheme and host, in any case, without a port.
// Every check of a page's, a navigation's or a request's origin goes through here.
bool is_builtin_origin_url(std::string_view url);

// The manifest of the program's own commands; while the tables hold it, those commands are
// checked like the platform's.
inline constexpr std::string_view app_manifest_key = "__app-acl__";

// The key of a platform command in the tables: "<group>.<command>". Bare command names of the
// program hold no dot, so the two kinds never collide.
std::string platform_command_key(std::string_view group, std::string_view command);

// Grants and pages of the built-in origin.
struct LocalOrigin {};

// A grant for remote pages whose current URL matches the pattern.
struct RemotePattern {
  std::string source;
  std::shared_ptr<const UrlPattern> compiled;
};

// A page that is not of the built-in origin.
struct RemoteUrl {
  std::string url;
};

using GrantOrigin = std::variant<LocalOrigin, RemotePattern>;
using PageOrigin = std::variant<LocalOrigin, RemoteUrl>;

PageOrigin page_origin_of(std::string_view page_url);

// Allow and deny lists of JSON values, read by the command or service they belong to.
struct ScopeLists {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct PermissionScope {
  std::optional<std::vector<Json>> allow;
  std::optional<std::vector<Json>> deny;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;  // names without the group
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  PermissionScope scope;
  std::optional<std::vector<std::string>> platforms;  // none: every operating system
  std::optional<std::uint32_t> version;
};

// An ordered list of permission identifiers, or of other manifests' sets.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> named_sets;
  std::optional<Json> scope_schema;
};

// One rule admitting (or refusing) a command for pages of an origin in web views or windows
// whose labels match.
struct CommandGrant {
  GrantOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope;  // key into AccessTables::command_scopes
};

using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// Built once at start-up and only read afterwards.
struct AccessTables {
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  GrantTable allowed;
  GrantTable denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;
};

// Admits a call or refuses it with "Command <key> not allowed by ACL". A denying grant whose
// origin matches the page refuses the call whatever the labels; otherwise some allowing grant
// must match both the page's origin and one of the labels.
os::Status check_command_access(const AccessTables& tables, std::string_view command_key,
                                std::string_view webview_label, std::string_view window_label,
                                std::string_view page_url);

// Whether the link opener may open the address: some "url" glob of the "opener" global scope
// allows it and none of its deny list matches it.
bool opener_url_allowed(const AccessTables& tables, std::string_view url);

}  // namespace corvale::platform
