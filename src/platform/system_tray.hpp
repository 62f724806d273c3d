#pragma once

namespace corvale::platform {

// Whether an old-style system tray (XEmbed) runs on the display; on the main thread.
bool system_tray_runs();

}  // namespace corvale::platform
