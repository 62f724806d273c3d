// The desktop's app-indicator library, loaded at run time.
#include <string>
#include <vector>

#include "os/fault.hpp"
#include "platform/shared_library.hpp"
#include "platform/tray_entry.hpp"

namespace corvale::platform {
namespace {

// A library counts as loaded only when it has every function the tray needs.
bool bind_indicator_library(const SharedLibrary& handle, IndicatorLibrary& library) {
  if (!handle.resolve("app_indicator_new", library.create) ||
      !handle.resolve("app_indicator_set_status", library.set_status) ||
      !handle.resolve("app_indicator_set_menu", library.set_menu) ||
      !handle.resolve("app_indicator_set_icon_full", library.set_icon_full)) {
    return false;
  }
  handle.resolve("app_indicator_set_title", library.set_title);
  return true;
}

}  // namespace

const IndicatorLibrary& indicator_library() {
  static const IndicatorLibrary library = [] {
    IndicatorLibrary loaded;
    std::vector<std::string> errors;
    // The maintained fork first, then the original, each by its run-time name before the
    // development link.
    if (load_first_library(
            {"libayatana-appindicator3.so.1", "libappindicator3.so.1",
             "libayatana-appindicator3.so", "libappindicator3.so"},
            [&](const SharedLibrary& handle) { return bind_indicator_library(handle, loaded); },
            errors)) {
      return loaded;
    }
    std::string report = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library";
    for (const std::string& error : errors) report += "\n" + error;
    os::fault(report);
  }();
  return library;
}

}  // namespace corvale::platform
