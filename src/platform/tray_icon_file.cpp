#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "os/unique_fd.hpp"
#include "platform/tray_entry.hpp"

namespace corvale::platform {
namespace {

// Each file this process wrote, held open under its lock until the process ends: a file whose
// lock is free belongs to a program that is gone. Main thread only.
struct IconFile {
  std::string path;
  os::UniqueFd lock;
};

std::vector<IconFile>& own_icon_files() {
  static auto* files = new std::vector<IconFile>();  // never destroyed: the process ends by _exit
  return *files;
}

bool is_icon_file_name(const std::string& name) {
  return name.starts_with("tray-") && name.ends_with(".png");
}

// Files left by programs that ended without removing theirs: a crash, a kill, a fault.
void remove_abandoned_icon_files(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (!is_icon_file_name(path.filename().string())) continue;
    const os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.valid() && flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file, created and locked; none when another program holds the name, or when another
// start removed the file between its creation and the lock.
os::UniqueFd create_locked(const std::string& path) {
  os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  struct stat opened = {};
  struct stat named = {};
  if (!fd.valid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd.get(), &opened) != 0 ||
      ::stat(path.c_str(), &named) != 0 || !same_file(opened, named)) {
    return {};
  }
  return fd;
}

}  // namespace

// The indicator takes icons by name from a folder, so the image becomes a PNG in a folder of the
// platform's own. Nothing is reported when that fails: the icon is then shown without an image.
std::optional<std::string> write_icon_file(const RgbaImage& image) {
  auto pixbuf = rgba_pixbuf(image);
  if (!pixbuf) return std::nullopt;
  // The program's name (set from its package name at start) keeps the folder its own.
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / g_get_prgname() / "tray";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
  remove_abandoned_icon_files(folder);
  // A fresh name for each image, so that no desktop shows an older one from its cache; a name
  // that cannot be had is passed over.
  static unsigned images = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string path =
        (folder / ("tray-" + std::to_string(getpid()) + "-" + std::to_string(++images) + ".png"))
            .string();
    os::UniqueFd lock = create_locked(path);
    if (!lock.valid()) continue;
    if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr)) {
      ::unlink(path.c_str());
      return std::nullopt;
    }
    own_icon_files().push_back({path, std::move(lock)});
    return path;
  }
  return std::nullopt;
}

void remove_tray_icon_files() {
  for (const IconFile& file : own_icon_files()) ::unlink(file.path.c_str());
}

}  // namespace corvale::platform
