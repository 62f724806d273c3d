#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvale::os {

// The folder that the "XDG_DOWNLOAD_DIR" line of a user-directories file names: a double-quoted
// value with backslash escapes that begins with "$HOME/" (taken from home) or "/"; the last
// such line counts. None when no line names one.
std::optional<std::filesystem::path> parse_user_dirs_download(std::string_view text,
                                                              std::string_view home);

// The user's Downloads folder as "user-dirs.dirs" names it, found in XDG_CONFIG_HOME when that
// is absolute, else in ".config" under HOME. None when the file names none; no fallback.
std::optional<std::filesystem::path> resolve_download_dir();

}  // namespace corvale::os
