#pragma once

#include <string>
#include <string_view>

#include "os/result.hpp"

namespace corvale::platform {

// An absolute URL as GLib's parser reads it, back in its text form; otherwise the parser's
// error text, unchanged.
os::Result<std::string> parse_url(std::string_view text);

}  // namespace corvale::platform
