/*
 * Decides whether a page may call a command and whether a link may be opened, by looking each up
 * in the access tables. A command check walks the grants stored under the command's key and
 * compares them with the page's origin and the two labels, sharing one parse of the page's URL
 * among them. Refusal is the default: a command without a matching allowing grant, or a link
 * without an allowing glob, is turned down.
 */
#include "platform/core/acl.hpp"

#include <algorithm>
#include <utility>

#include "os/text.hpp"

namespace corvale::platform {

std::string platform_command_key(std::string_view group, std::string_view command) {
  std::string key;
  key.reserve(group.size() + 1 + command.size());
  key.append(group).append(".").append(command);
  return key;
}

namespace {

// The one test behind both kinds of grant, so a page counts as local or remote and never both. A
// port makes the origin a different one, even with the right scheme and host.
bool is_builtin_origin(const UrlPattern::Components& c) {
  return c.protocol == builtin_scheme && c.hostname == builtin_host && c.port.empty();
}

}  // namespace

bool is_builtin_origin_url(std::string_view url) {
  const std::optional<UrlPattern::Components> c = url_components(url);
  return c && is_builtin_origin(*c);
}

namespace {

// A page's URL, parsed when a grant first asks about its origin, and then never again.
class PageUrl {
 public:
  // Keeps only a view, so the text passed in must outlive this object.
  explicit PageUrl(std::string_view url) : url_(url) {}

  // Nothing for a text that is no URL.
  const UrlPattern::Components* parts() {
    // The flag is separate from parts_ because a failed parse also leaves parts_ empty; without
    // it, each grant would parse the bad text again.
    if (!parsed_) {
      parts_ = url_components(url_);
      parsed_ = true;
    }
    return parts_ ? &*parts_ : nullptr;
  }
  bool local() {
    const UrlPattern::Components* c = parts();
    return c != nullptr && is_builtin_origin(*c);
  }

 private:
  std::string_view url_;
  bool parsed_ = false;
  std::optional<UrlPattern::Components> parts_;
};

}  // namespace

// A text that does not parse as a URL becomes a RemoteUrl too, never a LocalOrigin.
PageOrigin page_origin_of(std::string_view page_url) {
  if (is_builtin_origin_url(page_url)) return LocalOrigin{};
  return RemoteUrl{std::string(page_url)};
}

namespace {

// A remote pattern, however wide, does not cover built-in pages; those need a LocalOrigin grant. A
// URL that does not parse matches neither kind.
bool origin_matches(const GrantOrigin& grant, PageUrl& page) {
  if (std::holds_alternative<LocalOrigin>(grant)) return page.local();
  const UrlPattern::Components* parts = page.parts();
  return parts != nullptr && !is_builtin_origin(*parts) &&
         std::get<RemotePattern>(grant).compiled->matches(*parts);
}

// An empty list matches no label, so a grant with both of its lists empty admits nothing.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.matches(label); });
}

bool url_glob_listed(const std::vector<Json>& entries, std::string_view url) {
  // GLib's globs abort on bytes that are not UTF-8 and read only up to a NUL.
  if (!os::is_nul_free_utf8(url)) return false;
  const std::string subject(url);
  return std::any_of(entries.begin(), entries.end(), [&](const Json& entry) {
    if (!entry.is_object()) return false;
    const auto glob = entry.find("url");
    if (glob == entry.end() || !glob->is_string() ||
        !os::is_nul_free_utf8(glob->get_ref<const std::string&>())) {
      return false;
    }
    return g_pattern_match_simple(glob->get_ref<const std::string&>().c_str(), subject.c_str()) !=
           0;
  });
}

}  // namespace

os::Status check_command_access(const AccessTables& tables, std::string_view command_key,
                                std::string_view webview_label, std::string_view window_label,
                                std::string_view page_url) {
  const auto refused = [command_key] {
    return os::Error{"Command " + std::string(command_key) + " not allowed by ACL"};
  };
  PageUrl page(page_url);

  // Denials come first, so an allowing grant for the same key cannot override one.
  if (const auto denied = tables.denied.find(command_key); denied != tables.denied.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (origin_matches(grant.origin, page)) return refused();
    }
  }
  if (const auto allowed = tables.allowed.find(command_key); allowed != tables.allowed.end()) {
    for (const CommandGrant& grant : allowed->second) {
      // The labels first: they are plain texts, where the origin needs the URL parsed.
      const bool label_matches = any_matches(grant.webview_patterns, webview_label) ||
                                 any_matches(grant.window_patterns, window_label);
      if (label_matches && origin_matches(grant.origin, page)) return os::ok_status();
    }
  }
  return refused();
}

bool opener_url_allowed(const AccessTables& tables, std::string_view url) {
  const auto scope = tables.global_scopes.find("opener");
  if (scope == tables.global_scopes.end()) return false;
  // For a URL that is not NUL-free UTF-8 both lookups give false, and the missing allow match then
  // refuses it.
  return !url_glob_listed(scope->second.deny, url) && url_glob_listed(scope->second.allow, url);
}

}  // namespace corvale::platform
