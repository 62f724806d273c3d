#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "os/unique_fd.hpp"

// File-system calls whose failures carry describe_io_error text. Symbolic links are followed
// except by remove_tree, which removes a link rather than what it points to, and by
// link_stat_path.
namespace corvale::platform {

// A name that stands for one entry of a folder: not empty, not "." or "..", without "/" or NUL.
bool is_plain_file_name(std::string_view name);

Result<struct stat> stat_path(const std::filesystem::path& path);
// The path itself: a symbolic link is reported as a link, not as what it points to.
Result<struct stat> link_stat_path(const std::filesystem::path& path);
// stat_path succeeds, whatever the kind of file.
bool path_exists(const std::filesystem::path& path);
// stat_path succeeds and reports a regular file.
bool is_regular_file(const std::filesystem::path& path);

// The folder and every missing parent, mode 0777 before the file-creation mask.
Status make_directories(const std::filesystem::path& path);
// The path and everything beneath it; a missing path is no error.
Status remove_tree(const std::filesystem::path& path);
// A rename within one file system.
Status move_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Opened read-only and close-on-exec.
Result<UniqueFd> open_file(const std::filesystem::path& path);
// The whole file, which must be valid UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path);
// Creates or truncates the file and writes the whole text.
Status write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace corvale::platform
