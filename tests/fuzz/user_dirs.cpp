// A user-directories file as the Downloads folder is read from it.
#include "os/user_dirs.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view home : {"/home/fuzz", ""}) {
    const auto folder = corvale::os::parse_user_dirs_download(text, home);
    if (!folder) continue;
    const std::string& path = folder->native();
    // Absolute, without a "/" at its end but for the root itself, and whole where the system
    // reads it: no NUL.
    if (!folder->is_absolute() || (path.size() > 1 && path.back() == '/') ||
        path.find('\0') != path.npos) {
      std::abort();
    }
  }
  return 0;
}
