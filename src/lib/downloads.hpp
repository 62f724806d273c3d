#pragma once

#include "platform/app.hpp"

namespace corvale {

// Saves a module page's downloads in the Downloads folder under a name that is free there,
// and announces each finish.
bool download_handler(const platform::WebViewRef& view, platform::DownloadEvent& event);

}  // namespace corvale
