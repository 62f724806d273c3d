#pragma once

#include <string_view>

namespace corvale::platform {

// A name that stays inside its folder: not empty, not "." or "..", no "/".
inline bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos;
}

// The numbered names "stem (n).ext" a download may take, n = 1 to this, after the plain name.
inline constexpr int max_numbered_download_names = 999;

}  // namespace corvale::platform
