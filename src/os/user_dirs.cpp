/*
 * Reads "user-dirs.dirs" whole and looks for the download folder line by line. The environment
 * decides which configuration folder holds the file, and the home folder is passed on with the
 * text. One helper consumes a line from the front through a shrinking view, so each check sees
 * only what the earlier ones left. A missing file gives no folder, and a malformed line is skipped
 * without an error.
 */
#include "os/user_dirs.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include "os/paths.hpp"

namespace corvale::os {
namespace fs = std::filesystem;
namespace {

void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// One line's folder, when it is an "XDG_DOWNLOAD_DIR" assignment that the format allows.
std::optional<fs::path> download_dir_of_line(std::string_view line, std::string_view home) {
  skip_blanks(line);
  if (!take_prefix(line, "XDG_DOWNLOAD_DIR")) return std::nullopt;
  skip_blanks(line);
  // A longer name such as XDG_DOWNLOAD_DIRS passes the prefix test but stops here, at its "S".
  if (!take_prefix(line, "=")) return std::nullopt;
  skip_blanks(line);
  if (!take_prefix(line, "\"")) return std::nullopt;
  std::string value;
  if (take_prefix(line, "$HOME/")) {
    // Without a home folder a relative entry names nothing.
    if (home.empty()) return std::nullopt;
    value.assign(home);
    value += '/';
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  while (!line.empty() && line.front() != '"') {
    // The character after a backslash is taken as it stands, so a\"b gives a"b and does not end
    // the value.
    if (line.front() == '\\' && line.size() > 1) line.remove_prefix(1);
    value += line.front();
    line.remove_prefix(1);
  }
  if (line.empty()) return std::nullopt;  // no closing quote
  // The system would read the folder's name only up to a NUL.
  if (value.find('\0') != std::string::npos) return std::nullopt;
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> parse_user_dirs_download(std::string_view text, std::string_view home) {
  std::optional<fs::path> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // On a last line without a newline, end + 1 would wrap to 0, remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (auto dir = download_dir_of_line(line, home)) found = std::move(dir);
  }
  return found;
}

std::optional<fs::path> resolve_download_dir() {
  // Without HOME, absolute entries can still be found through XDG_CONFIG_HOME.
  const std::string home = read_env_var("HOME").value_or("");
  fs::path config;
  if (auto xdg = read_env_var("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    config = *xdg;
  } else if (!home.empty()) {
    config = fs::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return parse_user_dirs_download(text.str(), home);
}

}  // namespace corvale::os
