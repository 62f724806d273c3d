#pragma once

#include "page_files.hpp"
#include "platform/core/settings.hpp"

namespace corvale::config {

// The whole compiled-in configuration, joined with the page files and the access tables.
platform::AppContext build_app_context(const PageFileTable& page_files);

// The 32 x 32 RGBA default window icon, stored decoded.
platform::RgbaImage default_window_icon();

}  // namespace corvale::config
