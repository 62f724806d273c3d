#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::platform {

// A name that stays inside its folder: not empty, not "." or "..", no "/"; no NUL either, which
// would end the name early where the system reads it.
inline bool is_plain_file_name(std::string_view name) {
  constexpr std::string_view not_in_a_name("/\0", 2);
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(not_in_a_name) == std::string_view::npos;
}

// The numbered names "stem (n).ext" a download may take, n = 1 to this, after the plain name.
inline constexpr int max_numbered_download_names = 999;

// The folder joined with the name when nothing has that name there (a symbolic link counts,
// wherever it points), else the first free numbered form "stem (n).ext" for n = 1 to 999; none
// when all of them are taken.
std::optional<std::filesystem::path> unique_download_path(const std::filesystem::path& folder,
                                                          const std::string& name);

}  // namespace corvale::platform
