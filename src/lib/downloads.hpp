#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace corvale {

// Saves a module page's downloads in the Downloads folder under a name that is free there,
// and announces each finish.
bool download_handler(const platform::WebViewRef& view, platform::DownloadEvent& event);

// The file name for a download: the proposed destination's last component, else the last piece
// of the URL's path (undecoded), else "download".
std::string download_file_name(std::string_view proposed_path, std::string_view url);

// The last component of a path when it is a plain file name; a trailing "/" is skipped.
std::optional<std::string> last_path_name(std::string_view path);

}  // namespace corvale
