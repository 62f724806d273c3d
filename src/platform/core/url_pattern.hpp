#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "platform/core/glob_pattern.hpp"

namespace corvale::platform {

// A URL pattern after its constructor string has been split into components. Each component
// is literal text with "*" wildcards; a page URL matches when every component matches.
class UrlPattern {
 public:
  struct Components {
    std::string protocol, username, password, hostname, port, pathname, search, hash;
  };

  // Parses a constructor string such as "https://host:8443/*". Only literal text and "*" are
  // supported in a component; any other pattern syntax fails to compile.
  static os::Result<UrlPattern> compile(std::string_view constructor);

  bool matches(std::string_view url) const;
  // The same for a URL already split into its parts.
  bool matches(const Components& url_parts) const;
  const Components& components() const { return components_; }

 private:
  UrlPattern(Components components, std::vector<GlobPattern> globs);

  Components components_;
  std::vector<GlobPattern> globs_;  // one per component, in the order of Components
};

// A URL split into the components a pattern matches; none for a text that is no URL, or one
// whose host two readers could take differently.
std::optional<UrlPattern::Components> url_components(std::string_view url);

}  // namespace corvale::platform
