/*
 * Wraps file-system calls so that failures come back as values rather than exceptions. Direct
 * system calls take their error number from errno, std::filesystem calls report through an
 * error_code, and both end as describe_io_error text. The two whole-file functions loop over
 * partial transfers and retry when a signal interrupts them.
 */
#include "os/file_system.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "os/io_error.hpp"
#include "os/text.hpp"

namespace corvale::platform {
namespace fs = std::filesystem;
namespace {

// Call it straight after the failing call, since a later one may overwrite errno.
Error last_io_error() { return Error{describe_io_error(errno)}; }

Status from_error_code(const std::error_code& ec) {
  if (ec) return Error{describe_io_error(ec.value())};
  return ok_status();
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  // A NUL would end the name early where the system reads it.
  constexpr std::string_view not_in_a_name("/\0", 2);
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(not_in_a_name) == std::string_view::npos;
}

Result<struct stat> stat_path(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_io_error();
  return info;
}

Result<struct stat> link_stat_path(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_io_error();
  return info;
}

// Any stat failure counts as absent, including a dangling link or a parent folder that may not be
// searched.
bool path_exists(const fs::path& path) { return stat_path(path).ok(); }

bool is_regular_file(const fs::path& path) {
  const auto info = stat_path(path);
  return info && S_ISREG(info->st_mode);
}

Status make_directories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return from_error_code(ec);
}

Status remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return from_error_code(ec);
}

// An existing file at the target is replaced in one step; a folder that is not empty makes the
// rename fail.
Status move_path(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return last_io_error();
  return ok_status();
}

Result<UniqueFd> open_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return last_io_error();
  return fd;
}

Result<std::string> read_text_file(const fs::path& path) {
  auto file = open_file(path);
  if (!file) return Error{file.error()};
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file->get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_io_error();
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // Checked only once everything is read, because a character may straddle two reads.
  if (!is_valid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
  return text;
}

Status write_file(const fs::path& path, std::string_view text) {
  // The mode, narrowed by the file-creation mask, applies only to a new file; an existing one
  // keeps its permissions.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return last_io_error();
  while (!text.empty()) {
    const ssize_t written = ::write(fd.get(), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_io_error();
    }
    // A write may take only part: after 4 of 10 bytes, the next pass sends the remaining 6.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok_status();
}

}  // namespace corvale::platform
