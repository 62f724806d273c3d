#include "agent/agent_launch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/agent_http.hpp"
#include "agent/agent_locations.hpp"
#include "os/archive.hpp"
#include "os/file_system.hpp"
#include "os/process.hpp"

namespace corvale {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view unreadable_archive_text = "Can't read the bundled agent.";
constexpr std::string_view incomplete_archive_text = "The bundled Pictavon is incomplete.";
constexpr std::string_view start_failed_prefix = "Couldn't start Pictavon: ";
constexpr std::string_view not_installed_text = "Pictavon isn't installed on this computer.";

// Variables of the shell's own surroundings (an AppImage, its libraries, its toolkits) that
// would mislead the shipped agent.
constexpr std::string_view removed_variables[] = {"LD_LIBRARY_PATH",
                                                  "LD_PRELOAD",
                                                  "GIO_MODULE_DIR",
                                                  "GDK_PIXBUF_MODULE_FILE",
                                                  "GTK_PATH",
                                                  "GTK_EXE_PREFIX",
                                                  "GTK_DATA_PREFIX",
                                                  "GTK_IM_MODULE_FILE",
                                                  "GSETTINGS_SCHEMA_DIR",
                                                  "PYTHONHOME",
                                                  "PYTHONPATH",
                                                  "APPIMAGE",
                                                  "APPDIR",
                                                  "ARGV0",
                                                  "OWD"};

// The agent's files below the application's local data folder.
struct AgentFiles {
  explicit AgentFiles(const fs::path& data_dir)
      : root(data_dir / "agent"),
        folder(root / "pictavon-agent"),
        executable(folder / "pictavon-agent"),
        marker(root / "unpacked-from"),
        staging(root / "unpacking") {}

  fs::path root;
  fs::path folder;
  fs::path executable;
  fs::path marker;
  fs::path staging;
};

// The archive's size and modification time in whole seconds, "size-mtime"; none when it cannot
// be read or was modified before 1970.
std::optional<std::string> archive_fingerprint(const fs::path& archive) {
  const auto info = os::stat_path(archive);
  if (!info || info->st_mtim.tv_sec < 0) return std::nullopt;
  return std::to_string(info->st_size) + "-" + std::to_string(info->st_mtim.tv_sec);
}

bool has_name(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

void set_variable(std::vector<std::string>& environment, std::string_view name,
                  std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  std::erase_if(environment, [name](const std::string& e) { return has_name(e, name); });
  environment.push_back(std::move(entry));
}

std::vector<std::string> shipped_agent_environment(bool hidden) {
  std::vector<std::string> environment = os::current_environment();
  set_variable(environment, "PICTAVON_AGENT_BUNDLED", "1");
  if (hidden) set_variable(environment, "PICTAVON_AGENT_START_HIDDEN", "1");
  for (std::string_view name : removed_variables) {
    std::erase_if(environment, [name](const std::string& e) { return has_name(e, name); });
  }
  return environment;
}

os::Status start_agent_process(const fs::path& program,
                               const std::vector<std::string>& environment) {
  // The process id is dropped at once: the agent is never waited for or stopped.
  if (auto started = os::start_process(program, environment); !started) {
    return os::Error{std::string(start_failed_prefix) + started.error()};
  }
  return os::ok_status();
}

os::Status extract_archive(const fs::path& archive, const fs::path& target) {
  auto file = os::open_file(archive);
  if (!file) return file;
  auto stream = os::open_gzip_stream(std::move(*file));
  if (!stream) return os::Error{unpack_error_text(stream.error())};
  if (auto unpacked = os::unpack_tar_archive(*stream, target); !unpacked) {
    return os::Error{unpack_error_text(unpacked.error())};
  }
  return os::ok_status();
}

// Whether the unpacked agent is a folder of its own holding the program as a regular file; a
// link in either place would lead to something the archive did not bring.
bool unpacked_in_place(const fs::path& unpacked) {
  const auto folder = os::link_stat_path(unpacked);
  const auto program = os::link_stat_path(unpacked / "pictavon-agent");
  return folder && S_ISDIR(folder->st_mode) && program && S_ISREG(program->st_mode);
}

// Unpacks into the staging folder and, when the tree is complete, puts it in place of the
// old agent and records the fingerprint. A failure leaves the old agent and marker alone.
os::Status unpack_shipped_agent(const fs::path& archive, const AgentFiles& files,
                                const std::string& fingerprint) {
  (void)os::remove_tree(files.staging);
  if (auto made = os::make_directories(files.staging); !made) return made;
  if (auto extracted = extract_archive(archive, files.staging); !extracted) return extracted;
  const fs::path unpacked = files.staging / "pictavon-agent";
  if (!unpacked_in_place(unpacked)) return os::Error{std::string(incomplete_archive_text)};
  (void)os::remove_tree(files.folder);
  if (auto moved = os::move_path(unpacked, files.folder); !moved) return moved;
  (void)os::remove_tree(files.staging);
  (void)os::write_file(files.marker, fingerprint);
  return os::ok_status();
}

// Whether the unpacked copy belongs to the archive with this fingerprint.
bool marker_matches(const AgentFiles& files, const std::string& fingerprint) {
  const auto marker = os::read_text_file(files.marker);
  return marker && *marker == fingerprint;
}

os::Status launch_shipped_agent(const os::AppPaths& app, const fs::path& archive, bool hidden) {
  const auto fingerprint = archive_fingerprint(archive);
  if (!fingerprint) return os::Error{std::string(unreadable_archive_text)};
  const auto data_dir = os::resolve_app_local_data_dir(app);
  if (!data_dir) return data_dir;
  const AgentFiles files(*data_dir);

  // A current copy is reused; so is an old one while an agent answers, since replacing the
  // files of a running agent would pull them from under it.
  const bool current = os::is_regular_file(files.executable) && marker_matches(files, *fingerprint);
  const bool answering =
      !current && os::is_regular_file(files.executable) && agent_get("/api/stats");
  if (!current && !answering) {
    if (auto unpacked = unpack_shipped_agent(archive, files, *fingerprint); !unpacked) {
      return unpacked;
    }
  }
  return start_agent_process(files.executable, shipped_agent_environment(hidden));
}

os::Status launch_installed_agent() {
  const auto installed = find_installed_agent();
  if (!installed) return os::Error{std::string(not_installed_text)};
  return start_agent_process(*installed, os::current_environment());
}

}  // namespace

std::string unpack_error_text(std::string_view why) {
  return "Couldn't unpack Pictavon: " + std::string(why);
}

os::Status launch_agent(const os::AppPaths& app) {
  static std::mutex launching;
  const std::lock_guard lock(launching);
  const bool hidden = agent_is_registered();
  if (const auto archive = shipped_agent_archive(app)) {
    return launch_shipped_agent(app, *archive, hidden);
  }
  return launch_installed_agent();
}

}  // namespace corvale
