// The engine's proposed destination and the download's URL (two texts split at the first NUL),
// then the free name for it in a folder where the name and its first numbered forms may be taken
// (the last byte says which).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/downloads.hpp"
#include "os/file_system.hpp"
#include "platform/core/download_names.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "corvale-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return made;
}

bool taken(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::uint8_t taken_mask = data[size - 1];
  std::string_view input(reinterpret_cast<const char*>(data), size - 1);
  const std::size_t nul = input.find('\0');
  const std::string_view proposed = input.substr(0, nul);
  const std::string_view url = nul == input.npos ? std::string_view() : input.substr(nul + 1);
  // Both come from C strings.
  if (url.find('\0') != url.npos) return -1;

  const std::string name = corvale::download_file_name(proposed, url);
  if (!corvale::platform::is_plain_file_name(name)) std::abort();

  // Longer names fail where the system makes the file, as they should.
  if (name.size() + sizeof " (999)" > NAME_MAX) return 0;

  std::vector<fs::path> made;
  for (int n = 0; n < 5; ++n) {
    const std::optional<fs::path> free = corvale::platform::unique_download_path(folder(), name);
    // A new name in the folder itself, never one that is there already; the name itself first.
    if (!free || free->parent_path() != folder() || taken(*free) ||
        !corvale::platform::is_plain_file_name(free->filename().native()) ||
        (n == 0 && free->filename() != name)) {
      std::abort();
    }
    if ((taken_mask & (1 << n)) == 0) break;
    const int fd = ::open(free->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    ::close(fd);
    made.push_back(*free);
  }
  for (const fs::path& path : made) ::unlink(path.c_str());
  return 0;
}
