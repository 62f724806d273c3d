#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/acl.hpp"
#include "platform/core/settings.hpp"

namespace corvale::platform {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// Maps one request URL of the built-in origin to a page file: the path without query and
// fragment, one trailing "/" dropped, percent-decoded, then the path, path + ".html",
// path + "/index.html" and "index.html" in turn. 500 when none is found.
AssetResponse serve_app_asset(const AssetReader& files, std::string_view url);

}  // namespace corvale::platform
