#include <unistd.h>

#include <filesystem>

#include "platform/tray_entry.hpp"

namespace corvale::platform {

// The indicator takes icons by name from a folder, so the image becomes a PNG in a folder of the
// platform's own. Nothing is reported when that fails: the icon is then shown without an image.
std::optional<std::string> write_icon_file(const RgbaImage& image) {
  auto pixbuf = rgba_pixbuf(image);
  if (!pixbuf) return std::nullopt;
  // The program's name (set from its package name at start) keeps the folder its own.
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / g_get_prgname() / "tray";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
  // A fresh name for each image, so that no desktop shows an older one from its cache.
  static unsigned images = 0;
  const std::string path =
      (folder / ("tray-" + std::to_string(getpid()) + "-" + std::to_string(++images) + ".png"))
          .string();
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr)) return std::nullopt;
  return path;
}
}  // namespace corvale::platform
