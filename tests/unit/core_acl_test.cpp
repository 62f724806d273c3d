/*
 * Tests who may call which command. check_command_access() gets a command key, the labels of the
 * calling web view and its window, and the page's URL, and answers from tables of allow and deny
 * rules. Tests of the shipped rules share one set from config::build_access_tables(); others fill
 * an AccessTables of their own to reach rules the built set does not use. The later tests take
 * label globs, URL patterns and the local or remote kind of a page one by one. Expected keys and
 * counts are written by hand, so a changed grant has to be changed here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "config/access_tables.hpp"
#include "platform/core/acl.hpp"

namespace corvale::platform {
namespace {

// Built at the first call and kept for the whole run, so references into it stay valid. It is
// shared and const; a test that needs other rules makes its own tables.
const AccessTables& tables() {
  static const AccessTables built = config::build_access_tables();
  return built;
}

const std::string host = build::messaging_host;
const std::string local_page = "corvale://localhost/index.html";
const std::string messaging_page = "https://" + host + "/";

// The messaging host on another port than the one it is served on.
std::string other_port_page() {
  const std::size_t colon = host.rfind(':');
  if (colon == std::string::npos) return "https://" + host + ":8443/";
  const int port = std::stoi(host.substr(colon + 1));
  return "https://" + host.substr(0, colon) + ":" + std::to_string(port + 1) + "/";
}

// The full text of a refusal, the same for a key that no table holds and for a known key this
// caller may not use.
std::string refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

struct AccessCase {
  std::string key, webview, window, page;
  bool admitted;
};

TEST(CheckCommandAccess, AdmitsExactlyTheGrantedCallers) {
  // Keys and labels must match exactly, so "Main", "main " and "Open_module" fail, while scheme
  // and host of the page ignore case. The messaging commands have a local grant beside the remote
  // one, which is why they pass on local_page too. For a remote page the user info, path, query
  // and fragment do not matter; scheme, host and port do.
  const std::vector<AccessCase> cases = {
      // The sidebar on its built-in page.
      {"open_module", "main", "main", local_page, true},
      {"hide_modules", "main", "main", local_page, true},
      {"reload_module", "main", "main", local_page, true},
      {"agent_status", "main", "main", local_page, true},
      {"start_agent", "main", "main", local_page, true},
      {"event.listen", "main", "main", local_page, true},
      {"window.inner_size", "main", "main", local_page, true},
      {"opener.open_url", "main", "main", local_page, true},
      {"opener.reveal_item_in_dir", "main", "main", local_page, true},
      {"open_module", "main", "main", "CORVALE://LOCALHOST/index.html", true},
      // Outside the sidebar's grants.
      {"desktop_notify", "main", "main", local_page, false},
      {"opener.open_path", "main", "main", local_page, false},
      {"window.set_title", "main", "main", local_page, false},
      {"webview.navigate", "main", "main", local_page, false},
      // The sidebar's web view showing anything but the built-in origin.
      {"open_module", "main", "main", messaging_page, false},
      {"event.listen", "main", "main", "https://photos.corvale.example/", false},
      {"open_module", "main", "main", "corvale://other/index.html", false},
      {"open_module", "main", "main", "corvale://localhost:8080/index.html", false},
      {"open_module", "main", "main", "http://localhost/index.html", false},
      {"open_module", "main", "main", "", false},
      // The messaging page.
      {"desktop_set_unread", "module-messaging", "main", "https://" + host + "/any/path?q#f", true},
      {"desktop_notify", "module-messaging", "main", messaging_page, true},
      {"desktop_notify", "module-messaging", "main", "https://u:p@" + host + "/chat", true},
      {"desktop_notify", "module-messaging", "main", local_page, true},
      {"desktop_notify", "module-messaging", "main", "http://" + host + "/", false},
      {"desktop_notify", "module-messaging", "main", "https://other.example/", false},
      {"desktop_notify", "module-messaging", "main", "https://sub." + host + "/", false},
      {"desktop_notify", "module-messaging", "main", "https://" + host + ".evil.example/", false},
      {"desktop_notify", "module-messaging", "main", other_port_page(), false},
      {"desktop_notify", "module-messaging", "main", "https://evil.example\\@" + host + "/", false},
      {"desktop_notify", "module-messaging", "main", "not a url", false},
      {"open_module", "module-messaging", "main", messaging_page, false},
      {"open_module", "module-messaging", "main", local_page, false},
      {"event.listen", "module-messaging", "main", messaging_page, false},
      {"opener.open_url", "module-messaging", "main", messaging_page, false},
      // Every other web view, even inside the window "main".
      {"open_module", "module-photos", "main", local_page, false},
      {"desktop_notify", "module-photos", "main", messaging_page, false},
      {"opener.open_url", "module-photos", "main", "https://photos.corvale.example/", false},
      {"opener.open_url", "module-viewer", "main", "https://viewer.corvale.example/", false},
      {"desktop_set_unread", "module-viewer", "main", messaging_page, false},
      {"open_module", "Main", "main", local_page, false},
      {"open_module", "main ", "main", local_page, false},
      {"desktop_notify", "Module-Messaging", "main", messaging_page, false},
      {"open_module", "", "main", local_page, false},
      // Keys no table holds.
      {"no_such_command", "main", "main", local_page, false},
      {"Open_module", "main", "main", local_page, false},
      {"open_module ", "main", "main", local_page, false},
      {"notification.notify", "main", "main", local_page, false},
      {"notification.is_permission_granted", "module-messaging", "main", messaging_page, false},
      {"notification.request_permission", "main", "main", local_page, false},
  };
  for (const AccessCase& c : cases) {
    const os::Status status = check_command_access(tables(), c.key, c.webview, c.window, c.page);
    SCOPED_TRACE(c.key + " from \"" + c.webview + "\" on " + c.page);
    EXPECT_EQ(status.ok(), c.admitted);
    // Reads the error only of a call that was refused as expected. A call wrongly admitted has
    // already failed the line above and has no error to read.
    if (!c.admitted && !status.ok()) {
      EXPECT_EQ(status.error(), refusal(c.key));
    }
  }
}

// Counts keys, not grants: a key counts if each of its grants has exactly one web view pattern and
// that pattern has this text. An empty grant list would count too, since all_of is true for it.
std::size_t count_if_label(const GrantTable& table, std::string_view label) {
  return std::count_if(table.begin(), table.end(), [&](const auto& entry) {
    return std::all_of(entry.second.begin(), entry.second.end(), [&](const CommandGrant& g) {
      return g.webview_patterns.size() == 1 && g.webview_patterns[0].text() == label;
    });
  });
}

// The numbers depend on each other: 104 sidebar keys with one grant each and 2 messaging keys with
// two each make 106 keys and 104 + 2 * 2 = 108 grants.
TEST(AccessTables, GrantCounts) {
  const GrantTable& allowed = tables().allowed;
  std::size_t grants = 0;
  for (const auto& [key, list] : allowed) {
    grants += list.size();
    for (const CommandGrant& grant : list) {
      // Without window patterns the web view label decides alone, so sharing the window "main"
      // gives another web view nothing.
      EXPECT_TRUE(grant.window_patterns.empty()) << key;
      EXPECT_FALSE(grant.scope) << key;
      EXPECT_EQ(grant.webview_patterns.size(), 1u) << key;
    }
  }
  EXPECT_EQ(allowed.size(), 106u);
  EXPECT_EQ(grants, 108u);
  EXPECT_EQ(count_if_label(allowed, "main"), 104u);
  EXPECT_EQ(count_if_label(allowed, "module-messaging"), 2u);
  EXPECT_TRUE(tables().denied.empty());
  EXPECT_TRUE(tables().command_scopes.empty());
  EXPECT_TRUE(tables().manifests.contains(app_manifest_key));
}

// Written out here rather than taken from the command table, so that a command missing from a
// default set, or one too many, shows.
TEST(AccessTables, SidebarHoldsItsFiveCommandsAndTheDefaultPlatformKeys) {
  // The two desktop_ commands are absent because they belong to the messaging web view. No
  // notification key is listed either, although that manifest has a default set.
  const std::set<std::string> expected = {
      "agent_status", "hide_modules", "open_module", "reload_module", "start_agent",
      // app: 8
      "app.name", "app.version", "app.identifier", "app.bundle_type", "app.framework_version",
      "app.supports_multiple_windows", "app.register_listener", "app.remove_listener",
      // event: 4
      "event.emit", "event.emit_to", "event.listen", "event.unlisten",
      // image: 5
      "image.create", "image.from_bytes", "image.from_path", "image.pixels", "image.size",
      // menu: 22
      "menu.create", "menu.create_default", "menu.append", "menu.prepend", "menu.insert",
      "menu.remove", "menu.remove_at", "menu.find_item", "menu.list_items", "menu.text",
      "menu.set_text", "menu.is_enabled", "menu.set_enabled", "menu.is_checked", "menu.set_checked",
      "menu.set_icon", "menu.set_accelerator", "menu.popup", "menu.set_as_app_menu",
      "menu.set_as_window_menu", "menu.set_as_help_menu", "menu.set_as_windows_menu",
      // path: 9
      "path.base_dir", "path.bundled_program", "path.resolve", "path.normalize", "path.join",
      "path.dirname", "path.extension", "path.basename", "path.is_absolute",
      // resources: 1
      "resources.close",
      // tray: 16
      "tray.create", "tray.find", "tray.find_all", "tray.find_default", "tray.remove",
      "tray.set_icon", "tray.set_icon_as_template", "tray.set_native_icon", "tray.set_menu",
      "tray.set_tooltip", "tray.set_title", "tray.set_visible", "tray.set_temp_dir",
      "tray.set_menu_on_left_click", "tray.set_menu_on_right_click", "tray.show_menu",
      // webview: 4
      "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
      // window: 28
      "window.list", "window.scale_factor", "window.inner_position", "window.outer_position",
      "window.inner_size", "window.outer_size", "window.is_fullscreen", "window.is_minimized",
      "window.is_maximized", "window.is_focused", "window.is_decorated", "window.is_resizable",
      "window.is_maximizable", "window.is_minimizable", "window.is_closable", "window.is_visible",
      "window.is_enabled", "window.is_always_on_top", "window.title", "window.current_monitor",
      "window.primary_monitor", "window.all_monitors", "window.monitor_at_point",
      "window.cursor_position", "window.theme", "window.activity_name", "window.scene_identifier",
      "window.toggle_maximize",
      // opener: 2
      "opener.open_url", "opener.reveal_item_in_dir"};
  // A std::set drops duplicates silently, so a key typed twice above would lower the size and stop
  // the test here.
  ASSERT_EQ(expected.size(), 5u + 99u);
  std::set<std::string> granted;
  for (const auto& [key, list] : tables().allowed) {
    if (list.front().webview_patterns.front().text() == "main") granted.insert(key);
  }
  EXPECT_EQ(granted, expected);
}

// Each messaging command has one grant for local pages and a separate one for the messaging
// origin. The order matters to this test, as the grants are read by index once the size is known
// to be 2.
TEST(AccessTables, MessagingGrantsAreLocalThenRemote) {
  for (const char* key : {"desktop_notify", "desktop_set_unread"}) {
    const std::vector<CommandGrant>& list = tables().allowed.at(key);
    ASSERT_EQ(list.size(), 2u) << key;
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(list[0].origin)) << key;
    const auto* remote = std::get_if<RemotePattern>(&list[1].origin);
    ASSERT_NE(remote, nullptr) << key;
    EXPECT_EQ(remote->source, "https://" + host + "/*");
    for (const CommandGrant& grant : list) {
      EXPECT_EQ(grant.webview_patterns.front().text(), "module-messaging");
    }
  }
}

// Checks the shape shared by the manifests. The keys are gathered in iteration order and compared
// as a list, so the map has to yield them ascending, with "__app-acl__" before "core".
TEST(AccessTables, Manifests) {
  std::vector<std::string> keys;
  std::size_t permissions = 0;
  for (const auto& [key, manifest] : tables().manifests) {
    keys.push_back(key);
    permissions += manifest.permissions.size();
    EXPECT_TRUE(manifest.named_sets.empty()) << key;
    EXPECT_FALSE(manifest.scope_schema) << key;
    if (manifest.default_set) {
      EXPECT_EQ(manifest.default_set->identifier, "default");
      EXPECT_EQ(manifest.default_set->description, "");
    }
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(permission.identifier, id);
      EXPECT_FALSE(permission.description || permission.platforms || permission.version) << id;
      // Exempt from the rules below, so it may carry a scope and need not name a command. It is
      // one of the three entries in the opener's default set.
      if (id == "allow-default-urls") continue;
      EXPECT_FALSE(permission.scope.allow || permission.scope.deny) << id;
      // "allow-" or "deny-" and the one command it names, "_" written as "-".
      const bool allow = id.starts_with("allow-");
      // Picks the list that the prefix calls for; the other must be empty. An id with neither
      // prefix is treated as a deny and cannot pass the last comparison, which puts "deny-" in
      // front.
      const auto& commands = allow ? permission.allowed_commands : permission.denied_commands;
      ASSERT_EQ(commands.size(), 1u) << id;
      EXPECT_TRUE((allow ? permission.denied_commands : permission.allowed_commands).empty());
      std::string named = commands[0];
      // For example, desktop_set_unread becomes desktop-set-unread, so its permissions must be
      // called "allow-desktop-set-unread" and "deny-desktop-set-unread".
      std::replace(named.begin(), named.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + named);
    }
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"__app-acl__", "core", "core.app", "core.event", "core.image",
                                      "core.menu", "core.path", "core.resources", "core.tray",
                                      "core.webview", "core.window", "notification", "opener"}));
  EXPECT_EQ(permissions, 399u);
}

// Sizes count entries, not commands. The 9 of "core" name other default sets, and those nine
// core.* sets add up to 97; with two of the opener's three entries that gives the sidebar's 99
// platform keys. The 17 of notification lead to no grant in the built tables.
TEST(AccessTables, DefaultSetSizes) {
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"core", 9},         {"core.app", 8},     {"core.event", 4},     {"core.image", 5},
      {"core.menu", 22},   {"core.path", 9},    {"core.resources", 1}, {"core.tray", 16},
      {"core.webview", 4}, {"core.window", 28}, {"notification", 17},  {"opener", 3},
  };
  for (const auto& [key, size] : sizes) {
    const auto& set = tables().manifests.at(key).default_set;
    ASSERT_TRUE(set) << key;
    EXPECT_EQ(set->permissions.size(), size) << key;
  }
  EXPECT_FALSE(tables().manifests.at("__app-acl__").default_set);
  // Each entry names the manifest whose default set it stands for. Vectors are compared in order,
  // so the sequence counts as well as the content.
  EXPECT_EQ(tables().manifests.at("core").default_set->permissions,
            (std::vector<std::string>{
                "core.path/default", "core.event/default", "core.window/default",
                "core.webview/default", "core.app/default", "core.image/default",
                "core.resources/default", "core.menu/default", "core.tray/default"}));
  EXPECT_EQ(tables().manifests.at("opener").default_set->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
}

// Seven commands give fourteen ids, the "allow-" ones first because of the sorted order. A new
// command needs two lines here, each in its sorted place.
TEST(AccessTables, OwnManifestHasAnAllowAndADenyPerCommand) {
  const PermissionManifest& own = tables().manifests.at("__app-acl__");
  std::vector<std::string> ids;
  for (const auto& [id, permission] : own.permissions) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "allow-agent-status", "allow-desktop-notify", "allow-desktop-set-unread",
                     "allow-hide-modules", "allow-open-module", "allow-reload-module",
                     "allow-start-agent", "deny-agent-status", "deny-desktop-notify",
                     "deny-desktop-set-unread", "deny-hide-modules", "deny-open-module",
                     "deny-reload-module", "deny-start-agent"}));
}

TEST(AccessTables, OpenerGlobalScope) {
  ASSERT_EQ(tables().global_scopes.size(), 1u);
  const ScopeLists& opener = tables().global_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<Json>{{{"url", "mailto:*"}},
                                             {{"url", "tel:*"}},
                                             {{"url", "http://*"}},
                                             {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(OpenerUrlAllowed, OnlyTheFourSchemes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"mailto:ada@example.org", true}, {"tel:+4930123", true},
      {"http://example.org/", true},    {"https://example.org/a?b#c", true},
      {"ftp://example.org/f", false},   {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},   {"", false},
      {"https:example.org", false},     {" https://example.org/", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(opener_url_allowed(tables(), url), allowed) << url;
  }
}

TEST(OpenerUrlAllowed, DenyListWinsAndNoScopeAllowsNothing) {
  AccessTables custom;
  // Has to run before a scope is added: tables without an "opener" entry allow no URL, rather than
  // all of them.
  EXPECT_FALSE(opener_url_allowed(custom, "https://example.org/"));
  // The first list allows, the second denies. Two of the allow entries hold no url; they must be
  // passed over without widening the scope, which the refused http URL below shows.
  custom.global_scopes["opener"] = {{{{"url", "https://*"}}, Json("not an object"), Json::object()},
                                    {{{"url", "https://blocked.example/*"}}}};
  EXPECT_TRUE(opener_url_allowed(custom, "https://example.org/"));
  EXPECT_FALSE(opener_url_allowed(custom, "https://blocked.example/page"));
  EXPECT_FALSE(opener_url_allowed(custom, "http://example.org/"));
}

// Takes the web views first, whereas CommandGrant is filled with origin, windows, web views and
// scope in that order. Both lists have the same type, so swapping them would still compile.
CommandGrant local_grant(std::vector<GlobPattern> webviews, std::vector<GlobPattern> windows = {}) {
  return CommandGrant{LocalOrigin{}, std::move(windows), std::move(webviews), {}};
}

// Each key stands for one rule: "a" is both granted and denied, "b" is granted by window alone,
// "c" by a web view glob, and "d" is denied for a remote origin only.
TEST(CheckCommandAccess, DenyRulesAndWindowPatterns) {
  AccessTables custom;
  custom.allowed["a"] = {local_grant({compile_label_pattern("main")})};
  custom.allowed["b"] = {local_grant({}, {compile_label_pattern("main")})};
  custom.allowed["c"] = {local_grant({compile_label_pattern("module-*")})};
  // A deny rule refuses pages of its origin whatever their labels.
  custom.denied["a"] = {local_grant({compile_label_pattern("other")})};
  os::Result<RemotePattern> remote = config::parse_messaging_origin("deny.example");
  ASSERT_TRUE(remote.ok()) << remote.error();
  custom.allowed["d"] = {local_grant({compile_label_pattern("main")})};
  custom.denied["d"] = {CommandGrant{*remote, {}, {compile_label_pattern("main")}, {}}};

  // The refusal wins although the grant for "a" matches this caller and the deny rule names only
  // the label "other".
  EXPECT_EQ(check_command_access(custom, "a", "main", "main", local_page).error(), refusal("a"));
  // The grant for "b" lists no web views, so "module-photos" passes by its window. On the next
  // line the web view is called "main" but the window is not, and the call is refused.
  EXPECT_TRUE(check_command_access(custom, "b", "module-photos", "main", local_page).ok());
  EXPECT_FALSE(check_command_access(custom, "b", "main", "other", local_page).ok());
  EXPECT_TRUE(check_command_access(custom, "c", "module-photos", "main", local_page).ok());
  // The deny rule for "d" covers pages on deny.example. This caller is on a local page, so the
  // rule does not apply even though its label matches.
  EXPECT_TRUE(check_command_access(custom, "d", "main", "main", local_page).ok());
}

TEST(GlobPattern, CaseSensitiveWholeLabel) {
  const GlobPattern main = compile_label_pattern("main");
  const GlobPattern modules = compile_label_pattern("module-*");
  EXPECT_TRUE(main.matches("main"));
  EXPECT_FALSE(main.matches("Main"));
  EXPECT_FALSE(main.matches("main-2"));
  EXPECT_FALSE(main.matches("xmain"));
  EXPECT_TRUE(modules.matches("module-"));
  EXPECT_TRUE(modules.matches("module-photos"));
  EXPECT_FALSE(modules.matches("Module-photos"));
  // The explicit length keeps the NUL and the "x" in the view. A matcher that stopped at the NUL
  // would see just "main" and accept it.
  EXPECT_FALSE(main.matches(std::string_view("main\0x", 6)));
}

// A star may stand for nothing and runs across slashes; a question mark takes exactly one
// character. In "m*-p*s" the stars take "odule" and "hoto" from "module-photos", while
// "module-photo" fails for want of a final "s".
TEST(GlobPattern, WildcardsAnywhere) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"*", "", true},
      {"*", "anything/at all", true},
      {"/**", "/a/b", true},
      {"/*", "", false},
      {"/*", "a/", false},
      {"*-photos", "module-photos", true},
      {"*-photos", "module-photos2", false},
      {"m*-p*s", "module-photos", true},
      {"m*-p*s", "module-photo", false},
      {"?ain", "main", true},
      {"?ain", "ain", false},
      {"ma?n*", "main-2", true},
      {"https", "HTTPS", false},
  };
  for (const auto& [pattern, text, matches] : cases) {
    EXPECT_EQ(GlobPattern(pattern).matches(text), matches) << pattern << " on " << text;
  }
  // Even a bare star refuses text that holds a NUL, so "*" does not mean every possible string.
  EXPECT_FALSE(GlobPattern("*").matches(std::string_view("a\0b", 3)));
  EXPECT_FALSE(GlobPattern("/*").matches(std::string_view("/\0", 2)));
}

// Parts left out of a constructor string become "*", which takes any value. The port is the
// exception: left out, or written as 443 for https, it becomes empty. A bare "/" path and an empty
// query or fragment count as left out, and scheme and host are lowered.
TEST(UrlPattern, ConstructorStringComponents) {
  struct Case {
    std::string constructor;
    UrlPattern::Components expected;
  };
  const std::vector<Case> cases = {
      {"https://messaging.example/*", {"https", "*", "*", "messaging.example", "", "/*", "*", "*"}},
      {"https://127.0.0.1:28443/*", {"https", "*", "*", "127.0.0.1", "28443", "/*", "*", "*"}},
      {"HTTPS://Messaging.Example:443/",
       {"https", "*", "*", "messaging.example", "", "*", "*", "*"}},
      {"https://h.example", {"https", "*", "*", "h.example", "", "*", "*", "*"}},
      {"https://u:p@h.example:8443/a/*?x=1#top",
       {"https", "u", "p", "h.example", "8443", "/a/*", "x=1", "top"}},
      {"https://h.example/?#", {"https", "*", "*", "h.example", "", "*", "*", "*"}},
      {"https://[::1]:8443/*", {"https", "*", "*", "[::1]", "8443", "/*", "*", "*"}},
  };
  for (const Case& c : cases) {
    os::Result<UrlPattern> pattern = UrlPattern::compile(c.constructor);
    ASSERT_TRUE(pattern.ok()) << c.constructor << ": " << pattern.error();
    const UrlPattern::Components& got = pattern->components();
    const auto fields = [](const UrlPattern::Components& x) {
      return std::vector<std::string>{x.protocol, x.username, x.password, x.hostname,
                                      x.port,     x.pathname, x.search,   x.hash};
    };
    EXPECT_EQ(fields(got), fields(c.expected)) << c.constructor;
  }
}

// Named groups, regular expressions, modifiers and relative patterns fail to compile rather than
// being taken as plain text. A port must be all digits and at most 65535.
TEST(UrlPattern, UnsupportedSyntaxDoesNotCompile) {
  for (const char* constructor :
       {"https://h.example/:id", "https://h.example/(.*)", "https://h.example/a+", "/relative/*",
        "https://h.example:99999/*", "https://h.example:8x/*", "https://h.example:-1/*",
        "https://h.example/{a}?"}) {
    EXPECT_FALSE(UrlPattern::compile(constructor).ok()) << constructor;
  }
}

TEST(UrlPattern, MatchesPageUrls) {
  // Dereferenced unchecked; ConstructorStringComponents shows that both strings compile. The rows
  // below point at these two patterns, so they have to outlive the table.
  const UrlPattern fixed = *UrlPattern::compile("https://messaging.example/*");
  const UrlPattern with_port = *UrlPattern::compile("https://127.0.0.1:28443/*");
  // The empty port of fixed accepts no port and :443, but not :8443. A backslash before the @
  // fails whichever side holds the expected host. The NUL row gives its length, 25 + 1 + 14 = 40,
  // because the literal alone would end at the NUL and match.
  const std::vector<std::tuple<const UrlPattern*, std::string, bool>> cases = {
      {&fixed, "https://messaging.example/", true},
      {&fixed, "https://messaging.example", true},
      {&fixed, "https://messaging.example/a/b?c=d#e", true},
      {&fixed, "https://MESSAGING.example/", true},
      {&fixed, "https://messaging.example:443/x", true},
      {&fixed, "https://user@messaging.example/x", true},
      {&fixed, "https://messaging.example:8443/", false},
      {&fixed, "http://messaging.example/", false},
      {&fixed, "wss://messaging.example/", false},
      {&fixed, "https://messaging.example.evil.example/", false},
      {&fixed, "https://a.messaging.example/", false},
      {&fixed, "https://messaging.example\\@evil.example/", false},
      {&fixed, "https://evil.example\\@messaging.example/", false},
      {&fixed, "https://messaging.example:99999/", false},
      {&fixed, "messaging.example/", false},
      {&fixed, std::string("https://messaging.example\0.evil.example/", 40), false},
      {&with_port, "https://127.0.0.1:28443/index.html", true},
      {&with_port, "https://127.0.0.1/index.html", false},
      {&with_port, "https://127.0.0.1:28444/", false},
  };
  for (const auto& [pattern, url, matches] : cases) {
    EXPECT_EQ(pattern->matches(url), matches) << url;
  }
}

// Local means the scheme corvale, the host localhost and no port. The other URLs here, down to the
// empty string, become a RemoteUrl with their text unchanged, so they cannot use grants for local
// pages.
TEST(PageOrigin, OnlyTheBuiltInOriginIsLocal) {
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>(page_origin_of(local_page)));
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>(page_origin_of("corvale://localhost/")));
  for (const char* url : {"https://localhost/", "corvale://localhost.evil/", "corvale://x/",
                          "corvale:///index.html", "corvale://localhost:1/", ""}) {
    const PageOrigin origin = page_origin_of(url);
    ASSERT_TRUE(std::holds_alternative<RemoteUrl>(origin)) << url;
    EXPECT_EQ(std::get<RemoteUrl>(origin).url, url);
  }
}

}  // namespace
}  // namespace corvale::platform
