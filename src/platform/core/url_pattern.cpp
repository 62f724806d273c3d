#include "platform/core/url_pattern.hpp"

#include <glib.h>

#include <array>
#include <charconv>
#include <utility>

#include "os/text.hpp"

namespace corvale::platform {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = g_ascii_tolower(c);
  return lowered;
}

// The schemes the URL standard treats as special, with their default ports (-1: none).
struct SpecialScheme {
  std::string_view name;
  int default_port;
};
constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const SpecialScheme& s : special_schemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// The port as a URL shows it: empty when absent or the scheme's default.
std::string port_text(std::string_view scheme, int port) {
  const SpecialScheme* special = find_special_scheme(scheme);
  if (port < 0 || (special != nullptr && special->default_port == port)) return "";
  return std::to_string(port);
}

// The caller owns the result.
GUri* parse_uri(std::string_view url) {
  if (os::has_nul(url)) return nullptr;  // GLib would read it only up to the NUL
  const std::string text(url);
  return g_uri_parse(text.c_str(), GUriFlags(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED),
                     nullptr);
}

// GLib reads a backslash in the authority as ordinary text, where web engines read it as the
// start of the path: "https://a.example\@b.example/" would name different hosts to the two.
// Such a URL never comes out of a web engine's own serialization, so it matches nothing.
bool has_ambiguous_authority(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return false;
  const std::string_view rest = url.substr(start + 3);
  return rest.substr(0, rest.find_first_of("/?#")).find('\\') != std::string_view::npos;
}

}  // namespace

std::optional<UrlPattern::Components> url_components(std::string_view url) {
  if (has_ambiguous_authority(url)) return std::nullopt;
  g_autoptr(GUri) uri = parse_uri(url);
  if (uri == nullptr) return std::nullopt;
  auto text_or_empty = [](const char* text) { return std::string(text != nullptr ? text : ""); };
  UrlPattern::Components c;
  c.protocol = text_or_empty(g_uri_get_scheme(uri));
  c.username = text_or_empty(g_uri_get_user(uri));
  c.password = text_or_empty(g_uri_get_password(uri));
  c.hostname = ascii_lower(text_or_empty(g_uri_get_host(uri)));
  // GLib gives an IPv6 address without the brackets that the URL standard keeps.
  if (c.hostname.find(':') != std::string::npos) c.hostname = "[" + c.hostname + "]";
  c.port = port_text(c.protocol, g_uri_get_port(uri));
  c.pathname = text_or_empty(g_uri_get_path(uri));
  if (c.pathname.empty() && find_special_scheme(c.protocol) != nullptr) c.pathname = "/";
  c.search = text_or_empty(g_uri_get_query(uri));
  c.hash = text_or_empty(g_uri_get_fragment(uri));
  return c;
}
namespace {

// Components as a constructor string names them; absent ones are filled in afterwards.
struct PatternParts {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
};

os::Error pattern_error(std::string_view constructor, std::string_view why) {
  return os::Error{"invalid URL pattern \"" + std::string(constructor) + "\": " + std::string(why)};
}

os::Result<PatternParts> split_constructor(std::string_view text) {
  PatternParts parts;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return pattern_error(text, "no protocol");
  }
  parts.protocol = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parts.hash = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t query = rest.find('?'); query != std::string_view::npos) {
    parts.search = std::string(rest.substr(query + 1));
    rest = rest.substr(0, query);
  }

  const bool special = find_special_scheme(ascii_lower(*parts.protocol)) != nullptr;
  const bool has_authority = rest.starts_with("//");
  if (has_authority) rest.remove_prefix(2);
  if (has_authority || special) {
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) parts.pathname = std::string(rest.substr(slash));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      const std::size_t split = userinfo.find(':');
      parts.username = std::string(userinfo.substr(0, split));
      if (split != std::string_view::npos) parts.password = std::string(userinfo.substr(split + 1));
      authority.remove_prefix(at + 1);
    }
    // The brackets of an IPv6 address hold colons that do not start the port.
    const std::size_t host_end = authority.starts_with('[') ? authority.find(']') + 1 : 0;
    const std::size_t port_colon = authority.find(':', host_end);
    parts.hostname = std::string(authority.substr(0, port_colon));
    if (port_colon != std::string_view::npos) {
      parts.port = std::string(authority.substr(port_colon + 1));
    }
  } else {
    parts.pathname = std::string(rest);
  }
  return parts;
}

// Fills in what the constructor string left out, as the URL Pattern standard does, with the
// platform's rule that an empty search or hash and a bare "/" path match anything.
os::Result<UrlPattern::Components> complete_parts(std::string_view constructor,
                                                  PatternParts parts) {
  auto wildcard_if_empty = [](std::string text) { return text.empty() ? "*" : text; };
  std::string pathname = parts.pathname.value_or("");
  if (pathname == "/") pathname.clear();

  UrlPattern::Components c;
  c.protocol = ascii_lower(*parts.protocol);
  c.username = parts.username.value_or("*");
  c.password = parts.password.value_or("*");
  c.hostname = ascii_lower(parts.hostname.value_or("*"));
  c.port = parts.port.value_or(parts.hostname ? "" : "*");
  c.pathname = wildcard_if_empty(std::move(pathname));
  c.search = wildcard_if_empty(parts.search.value_or(""));
  c.hash = wildcard_if_empty(parts.hash.value_or(""));

  if (c.port != "*" && !c.port.empty()) {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(c.port.data(), c.port.data() + c.port.size(), port);
    if (ec != std::errc() || end != c.port.data() + c.port.size() || port > 65535) {
      return pattern_error(constructor, "invalid port");
    }
    c.port = port_text(c.protocol, static_cast<int>(port));
  }
  return c;
}

// Only literal text and "*" are supported; any other pattern syntax (groups, modifiers,
// escapes) would mean something this matcher does not do, so it is refused.
bool is_plain_glob(std::string_view component, bool bracketed_host) {
  constexpr std::string_view reserved = "(){}+?\\";
  if (component.find_first_of(reserved) != std::string_view::npos) return false;
  return bracketed_host || component.find(':') == std::string_view::npos;
}

// The components in the order in which a pattern keeps its globs.
std::array<const std::string*, 8> component_fields(const UrlPattern::Components& c) {
  return {&c.protocol, &c.username, &c.password, &c.hostname,
          &c.port,     &c.pathname, &c.search,   &c.hash};
}

}  // namespace

UrlPattern::UrlPattern(Components components, std::vector<GlobPattern> globs)
    : components_(std::move(components)), globs_(std::move(globs)) {}

os::Result<UrlPattern> UrlPattern::compile(std::string_view constructor) {
  os::Result<PatternParts> parts = split_constructor(constructor);
  if (!parts) return parts;
  os::Result<Components> c = complete_parts(constructor, std::move(*parts));
  if (!c) return c;

  const auto fields = component_fields(*c);
  std::vector<GlobPattern> globs;
  for (const std::string* field : fields) {
    const bool bracketed_host = field == &c->hostname && field->starts_with('[');
    if (!is_plain_glob(*field, bracketed_host)) {
      return pattern_error(constructor, "unsupported pattern syntax in \"" + *field + "\"");
    }
    globs.emplace_back(*field);
  }
  return UrlPattern(std::move(*c), std::move(globs));
}

bool UrlPattern::matches(std::string_view url) const {
  const std::optional<Components> c = url_components(url);
  return c && matches(*c);
}

bool UrlPattern::matches(const Components& url_parts) const {
  const auto fields = component_fields(url_parts);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!globs_[i].matches(*fields[i])) return false;
  }
  return true;
}

}  // namespace corvale::platform
