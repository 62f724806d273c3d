/*
 * Handles both ends of a download: a request gets its destination written into the event, and a
 * finish becomes a desktop notification.
 */
#include "lib/downloads.hpp"

#include "desktop/messaging.hpp"
#include "os/file_system.hpp"
#include "os/text.hpp"
#include "os/user_dirs.hpp"
#include "platform/core/download_names.hpp"

namespace corvale {
namespace fs = std::filesystem;

bool download_handler(const platform::WebViewRef& view, platform::DownloadEvent& event) {
  using Kind = platform::DownloadEvent::Kind;
  if (event.kind == Kind::requested) {
    const std::string name = download_file_name(event.path.value_or(""), event.url);
    const std::optional<fs::path> folder = os::resolve_download_dir();
    // With no folder to save in, event.path keeps the value it came with.
    if (!folder) return true;
    (void)os::make_directories(*folder);
    // With every name taken the existing one stays, and the platform refuses to overwrite it.
    event.path = platform::unique_download_path(*folder, name).value_or(*folder / name).string();
    return true;
  }
  if (!event.succeeded) {
    notify(*view.app, "Download failed", "The file couldn't be saved.");
  } else if (event.path) {
    const auto name = last_path_name(*event.path);
    notify(*view.app, "Saved to Downloads", name && os::is_valid_utf8(*name) ? *name : "The file");
  }
  return true;
}

}  // namespace corvale
