// Downloads of web views that have a download handler: the handler picks the destination and
// hears of the finish; the platform makes sure that no existing file is ever written over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>

#include "os/file_system.hpp"
#include "platform/app_impl.hpp"
#include "platform/core/download_names.hpp"

namespace corvale::platform {
namespace fs = std::filesystem;
namespace {

// Enough for the handler to move past every numbered name it may give.
constexpr int kMaxReservations = max_numbered_download_names + 1;

// A file's identity: its device and inode.
using FileId = std::pair<dev_t, ino_t>;

// One download of a web view with a handler; owned by the WebKitDownload.
struct DownloadState {
  App* app = nullptr;
  std::string label;
  DownloadHandler handler;
  std::string url;
  std::optional<fs::path> destination;
  // The empty file created for the destination, so that a failure removes only that file.
  std::optional<FileId> reservation;
  bool failed = false;
};

std::string download_url(WebKitDownload* download) {
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    if (const gchar* uri = webkit_uri_response_get_uri(response)) return uri;
  }
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// The engine's suggestion in the desktop's download folder, else under the first name free in
// the home folder; none when the suggestion is no plain file name. With every name taken the
// plain one stays, and its reservation fails.
std::optional<std::string> proposed_destination(const gchar* suggested) {
  const std::string name = suggested != nullptr ? suggested : "";
  if (!is_plain_file_name(name)) return std::nullopt;
  // In the Downloads folder the shell numbers the plain suggestion itself; the home folder it
  // keeps as proposed, so that place must already be free.
  if (const gchar* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    return (fs::path(named) / name).string();
  }
  const fs::path home(g_get_home_dir());
  return unique_download_path(home, name).value_or(home / name).string();
}

// Creates the destination as a new, empty file; fails with EEXIST when anything, a dangling
// symbolic link included, already has the name. Sets error to the errno of a failure.
std::optional<FileId> reserve_new_file(const fs::path& path, int& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  struct stat info {};
  const int statted = ::fstat(fd, &info);
  error = statted == 0 ? 0 : errno;
  ::close(fd);
  if (statted != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

void remove_reservation(const DownloadState& state) {
  if (!state.destination || !state.reservation) return;
  struct stat info {};
  if (::lstat(state.destination->c_str(), &info) == 0 &&
      FileId{info.st_dev, info.st_ino} == *state.reservation) {
    ::unlink(state.destination->c_str());
  }
}

DownloadEvent request_event(const DownloadState& state, const gchar* suggested) {
  return DownloadEvent{DownloadEvent::Kind::requested, state.url, proposed_destination(suggested),
                       false};
}

// Asks the handler for a destination and reserves it; asks again while the name it gives was
// taken before the reservation, until it gives one it gave before.
bool choose_destination(DownloadState& state, const gchar* suggested) {
  const WebViewRef view{state.app, state.label};
  std::set<std::string> tried;
  for (int attempt = 0; attempt < kMaxReservations; ++attempt) {
    DownloadEvent event = request_event(state, suggested);
    if (!state.handler(view, event) || !event.path || !tried.insert(*event.path).second) {
      return false;
    }
    const fs::path path(*event.path);
    state.destination = path;
    if (!path.is_absolute()) return false;
    int error = 0;
    state.reservation = reserve_new_file(path, error);
    if (state.reservation) return true;
    if (error != EEXIST) return false;
  }
  return false;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  state.url = download_url(download);
  if (!choose_destination(state, suggested)) {
    // Cancelling ends the download as a failure; "failed" and "finished" follow.
    webkit_download_cancel(download);
    return TRUE;
  }
  // The file is the one just reserved, so writing into it overwrites nothing.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, state.destination->c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<DownloadState*>(data)->failed = true;
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  if (state.url.empty()) state.url = download_url(download);
  if (state.failed) remove_reservation(state);
  DownloadEvent event{DownloadEvent::Kind::finished, state.url, std::nullopt, !state.failed};
  if (state.destination) event.path = state.destination->string();
  state.handler(WebViewRef{state.app, state.label}, event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  const auto* label =
      view != nullptr ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), "corvale-label"))
                      : nullptr;
  WebViewEntry* entry = label != nullptr ? impl.web_view(label) : nullptr;
  // Views without a handler keep the engine's own behaviour.
  if (entry == nullptr || !entry->download_handler) return;
  auto owned = std::make_unique<DownloadState>();
  owned->app = impl.app;
  owned->label = entry->label;
  owned->handler = entry->download_handler;
  DownloadState* state = attach_state(download, "corvale-download", std::move(owned));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

void install_download_glue(App::Impl& impl) {
  g_signal_connect(impl.web_context, "download-started", G_CALLBACK(on_download_started), &impl);
}

}  // namespace corvale::platform
