#include "os/process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/io_error.hpp"
#include "os/thread.hpp"

extern char** environ;

namespace corvale::os {
namespace {

// Owns the spawn attributes for the duration of one start.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The child starts with no signal blocked and SIGPIPE at its default, whatever the thread
  // that starts it has blocked or the shell has chosen to ignore.
  int prepare() {
    if (!ok_) return ENOMEM;
    sigset_t none;
    sigset_t pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (int e = ::posix_spawnattr_setsigmask(&attr_, &none)) return e;
    if (int e = ::posix_spawnattr_setsigdefault(&attr_, &pipe)) return e;
    return ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// Owns the spawn file actions: the child keeps only the standard streams, so that descriptors
// libraries opened without close-on-exec do not live on in a program that outlives the shell.
class StandardStreamsOnly {
 public:
  StandardStreamsOnly() {
    initialised_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = initialised_ &&
          ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
  }
  ~StandardStreamsOnly() {
    if (initialised_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  StandardStreamsOnly(const StandardStreamsOnly&) = delete;
  StandardStreamsOnly& operator=(const StandardStreamsOnly&) = delete;

  const posix_spawn_file_actions_t* get() const { return ok_ ? &actions_ : nullptr; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool initialised_ = false;
  bool ok_ = false;
};

// A waiting thread needs next to no stack.
constexpr std::size_t kReaperStack = 64 * 1024;

void reap_in_background(pid_t pid) {
  // Without a thread the child stays a zombie once it ends; it still runs, so the start itself
  // has succeeded.
  (void)start_thread(
      [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      },
      {kReaperStack, nullptr, true});
}

}  // namespace

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

Result<pid_t> start_process(const std::filesystem::path& program,
                            const std::vector<std::string>& environment) {
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  SpawnAttributes attributes;
  if (int e = attributes.prepare()) return Error{describe_io_error(e)};
  const StandardStreamsOnly streams;
  pid_t pid = 0;
  // glibc reports a failed exec (a missing file, a folder, an unknown format) as the result.
  const int e =
      ::posix_spawn(&pid, path.c_str(), streams.get(), attributes.get(), argv, envp.data());
  if (e != 0) return Error{describe_io_error(e)};
  reap_in_background(pid);
  return pid;
}

}  // namespace corvale::os
