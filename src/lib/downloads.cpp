// Placeholder until downloads are built.
#include "lib/downloads.hpp"

namespace corvale {

bool download_handler(const platform::WebViewRef&, platform::DownloadEvent&) { return true; }

}  // namespace corvale
