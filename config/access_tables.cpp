/*
 * Builds the tables that say which web view may call which command. Constant arrays list the
 * commands; all_manifests turns them into allow and deny permissions and default sets, and
 * GrantExpander follows the references in grant_declarations through those sets to single
 * permissions, recording a grant per command and origin. The manifests must be in the tables
 * before expansion, because it looks references up there and keeps pointers into them. A reference
 * that names nothing ends in os::fault instead of being skipped.
 */
#include "access_tables.hpp"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "build_settings.hpp"
#include "os/fault.hpp"

namespace corvale::config {
namespace {

using platform::AccessTables;
using platform::CommandGrant;
using platform::Json;
using platform::Permission;
using platform::PermissionManifest;
using platform::PermissionSet;

// One command of a platform group; its key in the tables is "<group>.<name>".
struct PlatformCommand {
  std::string_view name;
  // True puts the command's allow permission into its group's default set. With false both
  // permissions still exist, but a declaration has to name the allow one itself.
  bool in_default_set;
};

// A platform manifest and the commands its permissions name, in the manifest's order.
struct CommandGroup {
  // The two names serve different lookups: permission references use manifest_key, such as
  // core.window, while command keys use group, such as window.
  std::string_view manifest_key;
  std::string_view group;
  // A view of one of the constant arrays below, which live as long as the program.
  std::span<const PlatformCommand> commands;
};

// The count in the type must match the entries. One too few does not compile; one too many leaves
// a last entry with an empty name, which would create the permissions "allow-" and "deny-". The
// same holds for the other groups.
constexpr std::array<PlatformCommand, 18> app_group{{
    {"name", true},
    {"version", true},
    {"identifier", true},
    {"bundle_type", true},
    {"framework_version", true},
    {"supports_multiple_windows", true},
    {"register_listener", true},
    {"remove_listener", true},
    {"show", false},
    {"hide", false},
    {"set_theme", false},
    {"default_window_icon", false},
    {"list_data_stores", false},
    {"remove_data_store", false},
    {"set_dock_visibility", false},
    {"locale", false},
    {"restart", false},
    {"exit", false},
}};

constexpr std::array<PlatformCommand, 4> event_group{{
    {"listen", true},
    {"unlisten", true},
    {"emit", true},
    {"emit_to", true},
}};

constexpr std::array<PlatformCommand, 5> image_group{{
    {"create", true},
    {"from_bytes", true},
    {"from_path", true},
    {"pixels", true},
    {"size", true},
}};

constexpr std::array<PlatformCommand, 22> menu_group{{
    {"create", true},           {"create_default", true},
    {"append", true},           {"prepend", true},
    {"insert", true},           {"remove", true},
    {"remove_at", true},        {"find_item", true},
    {"list_items", true},       {"text", true},
    {"set_text", true},         {"is_enabled", true},
    {"set_enabled", true},      {"is_checked", true},
    {"set_checked", true},      {"set_icon", true},
    {"set_accelerator", true},  {"popup", true},
    {"set_as_app_menu", true},  {"set_as_window_menu", true},
    {"set_as_help_menu", true}, {"set_as_windows_menu", true},
}};

constexpr std::array<PlatformCommand, 9> path_group{{
    {"base_dir", true},
    {"bundled_program", true},
    {"resolve", true},
    {"normalize", true},
    {"join", true},
    {"dirname", true},
    {"extension", true},
    {"basename", true},
    {"is_absolute", true},
}};

constexpr std::array<PlatformCommand, 1> resources_group{{
    {"close", true},
}};

constexpr std::array<PlatformCommand, 16> tray_group{{
    {"create", true},
    {"find", true},
    {"find_all", true},
    {"find_default", true},
    {"remove", true},
    {"set_icon", true},
    {"set_icon_as_template", true},
    {"set_native_icon", true},
    {"set_menu", true},
    {"set_tooltip", true},
    {"set_title", true},
    {"set_visible", true},
    {"set_temp_dir", true},
    {"set_menu_on_left_click", true},
    {"set_menu_on_right_click", true},
    {"show_menu", true},
}};

// Only the four commands marked true come with core/default; creating, closing or navigating a
// view is left out of it.
constexpr std::array<PlatformCommand, 18> webview_group{{
    {"list", true},
    {"position", true},
    {"size", true},
    {"toggle_devtools", true},
    {"create", false},
    {"close", false},
    {"navigate", false},
    {"reload", false},
    {"set_position", false},
    {"set_size", false},
    {"focus", false},
    {"show", false},
    {"hide", false},
    {"set_zoom", false},
    {"set_background_color", false},
    {"clear_browsing_data", false},
    {"move_to_window", false},
    {"print", false},
}};

// The commands that come with core/default mostly read window state; toggle_maximize is the one
// among them that changes it. Changing a flag here changes what the sidebar may call, since it is
// granted core/default.
constexpr std::array<PlatformCommand, 79> window_group{{
    {"list", true},
    {"scale_factor", true},
    {"inner_position", true},
    {"outer_position", true},
    {"inner_size", true},
    {"outer_size", true},
    {"is_fullscreen", true},
    {"is_minimized", true},
    {"is_maximized", true},
    {"is_focused", true},
    {"is_decorated", true},
    {"is_resizable", true},
    {"is_maximizable", true},
    {"is_minimizable", true},
    {"is_closable", true},
    {"is_visible", true},
    {"is_enabled", true},
    {"is_always_on_top", true},
    {"title", true},
    {"current_monitor", true},
    {"primary_monitor", true},
    {"all_monitors", true},
    {"monitor_at_point", true},
    {"cursor_position", true},
    {"theme", true},
    {"activity_name", true},
    {"scene_identifier", true},
    {"toggle_maximize", true},
    {"create", false},
    {"center", false},
    {"request_attention", false},
    {"set_enabled", false},
    {"set_resizable", false},
    {"set_maximizable", false},
    {"set_minimizable", false},
    {"set_closable", false},
    {"set_title", false},
    {"maximize", false},
    {"unmaximize", false},
    {"minimize", false},
    {"unminimize", false},
    {"show", false},
    {"hide", false},
    {"close", false},
    {"destroy", false},
    {"set_decorated", false},
    {"set_shadow", false},
    {"set_effects", false},
    {"set_always_on_top", false},
    {"set_always_on_bottom", false},
    {"set_content_protected", false},
    {"set_size", false},
    {"set_min_size", false},
    {"set_max_size", false},
    {"set_size_constraints", false},
    {"set_position", false},
    {"set_fullscreen", false},
    {"set_simple_fullscreen", false},
    {"focus", false},
    {"set_focusable", false},
    {"set_icon", false},
    {"set_skip_taskbar", false},
    {"grab_cursor", false},
    {"set_cursor_visible", false},
    {"set_cursor_icon", false},
    {"set_cursor_position", false},
    {"set_ignore_cursor_events", false},
    {"start_dragging", false},
    {"start_resize_dragging", false},
    {"set_progress", false},
    {"set_badge_count", false},
    {"set_badge_label", false},
    {"set_overlay_icon", false},
    {"set_title_bar_style", false},
    {"set_theme", false},
    {"set_background_color", false},
    {"set_visible_on_all_workspaces", false},
    {"toggle_fullscreen", false},
    {"set_opacity", false},
}};

// These permissions are defined, but no declaration below refers to this manifest, so no view is
// granted them. The messaging view's desktop_notify is a command of the program's own and separate
// from this group.
constexpr std::array<PlatformCommand, 17> notification_group{{
    {"is_permission_granted", true},
    {"request_permission", true},
    {"notify", true},
    {"register_action_types", true},
    {"register_listener", true},
    {"remove_listener", true},
    {"cancel", true},
    {"cancel_all", true},
    {"list_pending", true},
    {"list_active", true},
    {"remove_active", true},
    {"remove_all_active", true},
    {"check_permissions", true},
    {"create_channel", true},
    {"delete_channel", true},
    {"list_channels", true},
    {"permission_state", true},
}};

// open_path is outside the default set, so opener/default grants open_url and reveal_item_in_dir,
// along with the address scope added in group_manifest.
constexpr std::array<PlatformCommand, 3> opener_group{{
    {"open_url", true},
    {"reveal_item_in_dir", true},
    {"open_path", false},
}};

// Read twice: all_manifests makes one manifest per row, and command_key maps a manifest key back
// to its group. Manifest keys must be unique, as a later row would replace an earlier manifest. A
// new core group also needs an entry in core_default_entries to be part of core/default.
constexpr std::array<CommandGroup, 11> command_groups{{
    {"core.app", "app", app_group},
    {"core.event", "event", event_group},
    {"core.image", "image", image_group},
    {"core.menu", "menu", menu_group},
    {"core.path", "path", path_group},
    {"core.resources", "resources", resources_group},
    {"core.tray", "tray", tray_group},
    {"core.webview", "webview", webview_group},
    {"core.window", "window", window_group},
    {"notification", "notification", notification_group},
    {"opener", "opener", opener_group},
}};

// The program's own commands. They have no group and no default set, so their keys are the bare
// names and a declaration has to name each permission it wants.
constexpr std::array<std::string_view, 7> app_command_names{
    "agent_status", "desktop_notify", "desktop_set_unread", "hide_modules",
    "open_module",  "reload_module",  "start_agent",
};

// This manifest holds only a default set that points to other manifests; it has no permissions of
// its own and no row in command_groups.
constexpr std::string_view core_manifest_key = "core";
// Must equal the key in command_groups, or group_manifest would leave out the address scope.
constexpr std::string_view opener_manifest_key = "opener";
constexpr std::string_view default_set_id = "default";
// Names a permission that carries a scope and no commands.
constexpr std::string_view default_urls_id = "allow-default-urls";

// A set entry naming a set of another manifest: "<manifest key>/<set identifier>".
constexpr char manifest_separator = '/';

// The platform's default core set names the group default sets in this order.
constexpr std::array<std::string_view, 9> core_default_entries{
    "core.path/default",      "core.event/default", "core.window/default",
    "core.webview/default",   "core.app/default",   "core.image/default",
    "core.resources/default", "core.menu/default",  "core.tray/default",
};

// The addresses the link opener may open.
constexpr std::array<std::string_view, 4> opener_default_urls{"mailto:*", "tel:*", "http://*",
                                                              "https://*"};

// "allow-" or "deny-" and the command with each "_" written as "-".
std::string permission_id(std::string_view prefix, std::string_view command) {
  // Turns "allow-" and desktop_set_unread into allow-desktop-set-unread, the form
  // grant_declarations uses. Command keys keep the underscores.
  std::string id(prefix);
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

PermissionSet default_set(std::vector<std::string> entries) {
  return PermissionSet{std::string(default_set_id), "", std::move(entries)};
}

Permission& add_permission(PermissionManifest& manifest, std::string identifier) {
  // The lookup copies the identifier as its key, so it can be moved from in the next line. An
  // identifier that is already there gives back the existing permission.
  Permission& permission = manifest.permissions[identifier];
  permission.identifier = std::move(identifier);
  return permission;
}

// One allow and one deny permission for each command.
void add_command_permissions(PermissionManifest& manifest, std::string_view command) {
  add_permission(manifest, permission_id("allow-", command)).allowed_commands = {
      std::string(command)};
  add_permission(manifest, permission_id("deny-", command)).denied_commands = {
      std::string(command)};
}

// Every command gets both permissions, but only allow permissions enter the default set. For
// opener that set becomes allow-open-url, allow-reveal-item-in-dir and allow-default-urls.
PermissionManifest group_manifest(const CommandGroup& group) {
  PermissionManifest manifest;
  std::vector<std::string> defaults;
  for (const PlatformCommand& command : group.commands) {
    add_command_permissions(manifest, command.name);
    if (command.in_default_set) defaults.push_back(permission_id("allow-", command.name));
  }
  if (group.manifest_key == opener_manifest_key) {
    // emplace gives the scope an allow list, which is unset otherwise; add_scope passes over
    // permissions whose lists are both unset.
    std::vector<Json>& urls =
        add_permission(manifest, std::string(default_urls_id)).scope.allow.emplace();
    for (std::string_view url : opener_default_urls) urls.push_back(Json{{"url", url}});
    defaults.emplace_back(default_urls_id);
  }
  manifest.default_set = default_set(std::move(defaults));
  return manifest;
}

// The transparent comparison lets resolve look up a string_view without building a string.
std::map<std::string, PermissionManifest, std::less<>> all_manifests() {
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  // The reference stays good while further manifests are added, since a std::map does not move its
  // elements.
  PermissionManifest& app = manifests[std::string(platform::app_manifest_key)];
  for (std::string_view command : app_command_names) add_command_permissions(app, command);
  // These entries are only names until resolve follows them, so the group manifests may be added
  // afterwards.
  manifests[std::string(core_manifest_key)].default_set =
      default_set({core_default_entries.begin(), core_default_entries.end()});
  for (const CommandGroup& group : command_groups) {
    manifests[std::string(group.manifest_key)] = group_manifest(group);
  }
  return manifests;
}

// Grants for one web view, built from permission references: "<manifest>/<identifier>", or
// a bare identifier of the program's own manifest.
struct GrantDeclaration {
  std::string_view webview;
  bool remote_messaging;  // also pages of the messaging origin, after local ones
  std::vector<std::string_view> permissions;
};

// The only source of grants: a web view without an entry gets none. The sidebar is granted
// commands on local pages only; the messaging view also on pages of the messaging origin.
std::vector<GrantDeclaration> grant_declarations() {
  return {
      {sidebar_label,
       false,
       {"allow-agent-status", "allow-start-agent", "allow-open-module", "allow-hide-modules",
        "allow-reload-module", "core/default", "opener/default"}},
      {messaging_label, true, {"allow-desktop-notify", "allow-desktop-set-unread"}},
  };
}

// Borrows its key and permission from the manifests in the tables, so it is valid only while those
// are left unchanged.
struct ResolvedPermission {
  std::string_view manifest_key;
  const Permission* permission;
};

// Reads tables_.manifests and appends to allowed, denied and global_scopes. It holds the tables by
// reference, so they must outlive it.
class GrantExpander {
 public:
  explicit GrantExpander(AccessTables& tables) : tables_(tables) {}

  void expand(const GrantDeclaration& declaration) {
    // Collected without removing duplicates: a permission reached through two references is
    // granted twice. Bare references start in the program's own manifest.
    std::vector<ResolvedPermission> resolved;
    for (std::string_view reference : declaration.permissions) {
      resolve(reference, platform::app_manifest_key, resolved);
    }
    for (const ResolvedPermission& r : resolved) {
      // Allow and deny permissions take the same path, as each fills just one of the two command
      // lists and the other loop finds nothing.
      add_grants(tables_.allowed, r, r.permission->allowed_commands, declaration);
      add_grants(tables_.denied, r, r.permission->denied_commands, declaration);
      add_scope(r);
    }
  }

 private:
  // Follows a reference down to permissions. From core/default it goes to the set of core, whose
  // entry core.path/default leads to core.path, whose entry allow-base-dir is a permission there.
  // Sets must not lead back to themselves, since only a permission or an unknown name ends the
  // recursion.
  void resolve(std::string_view reference, std::string_view current_manifest,
               std::vector<ResolvedPermission>& out) const {
    std::string_view manifest_key = current_manifest;
    std::string_view identifier = reference;
    if (const std::size_t split = reference.find(manifest_separator);
        split != std::string_view::npos) {
      manifest_key = reference.substr(0, split);
      identifier = reference.substr(split + 1);
    }
    const auto manifest = tables_.manifests.find(manifest_key);
    // unknown does not return, so the end iterator is never dereferenced below.
    if (manifest == tables_.manifests.end()) unknown(reference);
    const PermissionManifest& m = manifest->second;
    const PermissionSet* set = nullptr;
    // Sets are tried before permissions, so a set would hide a permission of the same name. In a
    // manifest without a default set the word default is looked up like any other identifier.
    if (identifier == default_set_id && m.default_set) {
      set = &*m.default_set;
    } else if (const auto named = m.named_sets.find(identifier); named != m.named_sets.end()) {
      set = &named->second;
    }
    if (set != nullptr) {
      // Passes this manifest on as the current one, so that bare entries of a set are looked up
      // where the set is defined.
      for (const std::string& entry : set->permissions) resolve(entry, manifest->first, out);
      return;
    }
    const auto permission = m.permissions.find(identifier);
    if (permission == m.permissions.end()) unknown(reference);
    // Points at the map's own key and value instead of the arguments, which may be views of
    // shorter-lived text.
    out.push_back({manifest->first, &permission->second});
  }

  [[noreturn]] static void unknown(std::string_view reference) {
    os::fault("access tables: unknown permission " + std::string(reference));
  }

  // Gives the key a command is stored under: name for the app's own commands, and for core.window
  // with title the key window.title. The manifest core has no group, so a permission with commands
  // placed there would end in the fault below.
  static std::string command_key(std::string_view manifest_key, const std::string& command) {
    if (manifest_key == platform::app_manifest_key) return command;
    for (const CommandGroup& group : command_groups) {
      if (group.manifest_key == manifest_key) {
        return platform::platform_command_key(group.group, command);
      }
    }
    os::fault("access tables: no command group for manifest " + std::string(manifest_key));
  }

  // One grant per command and origin: local pages first, then the messaging origin.
  static void add_grants(platform::GrantTable& table, const ResolvedPermission& r,
                         const std::vector<std::string>& commands,
                         const GrantDeclaration& declaration) {
    // A permission without commands, such as allow-default-urls, adds nothing here. For the
    // messaging view allow-desktop-notify adds two grants under desktop_notify, one per origin.
    for (const std::string& command : commands) {
      std::vector<CommandGrant>& grants = table[command_key(r.manifest_key, command)];
      grants.push_back(grant(platform::LocalOrigin{}, declaration.webview));
      if (declaration.remote_messaging) {
        grants.push_back(grant(messaging_origin(), declaration.webview));
      }
    }
  }

  static CommandGrant grant(platform::GrantOrigin origin, std::string_view webview) {
    // The grant is tied to an origin and a label pattern; the fields passed as {} stay empty. The
    // values are positional, so they must follow the order of CommandGrant.
    return CommandGrant{std::move(origin), {}, {platform::compile_label_pattern(webview)}, {}};
  }

  static platform::RemotePattern messaging_origin() {
    os::Result<platform::RemotePattern> origin = parse_messaging_origin(build::messaging_host);
    // The host comes from the build settings, so a bad one cannot be mended at run time and ends
    // the program instead of dropping the grant.
    if (!origin) os::fault("access tables: " + origin.error());
    return std::move(*origin);
  }

  // Scopes are kept per manifest, not per web view: the four address patterns land under opener
  // whichever view's declaration brought them in.
  void add_scope(const ResolvedPermission& r) {
    const platform::PermissionScope& scope = r.permission->scope;
    // Returning early keeps manifests without a scope from getting an empty entry in
    // global_scopes.
    if (!scope.allow && !scope.deny) return;
    platform::ScopeLists& lists = tables_.global_scopes[std::string(r.manifest_key)];
    auto append = [](std::vector<Json>& to, const std::optional<std::vector<Json>>& from) {
      if (from) to.insert(to.end(), from->begin(), from->end());
    };
    append(lists.allow, scope.allow);
    append(lists.deny, scope.deny);
  }

  AccessTables& tables_;
};

}  // namespace

AccessTables build_access_tables() {
  AccessTables tables;
  // Has to come before the loop, and the manifests must not change during it, because the expander
  // resolves every reference against them.
  tables.manifests = all_manifests();
  GrantExpander expander(tables);
  for (const GrantDeclaration& declaration : grant_declarations()) expander.expand(declaration);
  return tables;
}

// Covers every path of the host over https. A host that does not form a valid pattern gives the
// caller the compile error; messaging_origin turns that into a fault.
os::Result<platform::RemotePattern> parse_messaging_origin(std::string_view host) {
  std::string source = "https://" + std::string(host) + "/*";
  os::Result<platform::UrlPattern> pattern = platform::UrlPattern::compile(source);
  if (!pattern) return pattern;
  // The compiled pattern is shared and constant, so copies of the result use the same one instead
  // of compiling again.
  return platform::RemotePattern{std::move(source),
                                 std::make_shared<const platform::UrlPattern>(std::move(*pattern))};
}

}  // namespace corvale::config
