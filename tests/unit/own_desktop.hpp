#pragma once

// A display, a session bus and a home of a test program's own, for tests that run the shell in
// a real application. Include it once per test program: it registers itself.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvale::testing {

// A display, a session bus and a home of the test's own, made once in the parent process; the
// children that run the application inherit them. Both servers are ended and reaped at the end.
class OwnDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("CORVALE_OWN_DESKTOP") != nullptr) return;  // a child: the parent's serve
    char pattern[] = "/tmp/corvale-app-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const std::filesystem::path dir = name == std::string("HOME") ? home_ : home_ / name;
      std::filesystem::create_directories(dir);
      setenv(name, dir.c_str(), 1);
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    // Each prints where it can be reached as its first line.
    setenv("DISPLAY", (":" + start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp"})).c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS",
           start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}).c_str(), 1);
    setenv("CORVALE_OWN_DESKTOP", "1", 1);
  }

  void TearDown() override {
    for (GPid pid : servers_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

 private:
  std::string start(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    GPid pid = 0;
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv.data()), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                  nullptr, nullptr, &pid, nullptr, &out, nullptr, &error)) {
      ADD_FAILURE() << argv[0] << ": " << error->message;
      g_error_free(error);
      return {};
    }
    servers_.push_back(pid);
    std::string line;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    close(out);
    if (line.empty()) ADD_FAILURE() << argv[0] << " did not start";
    return line;
  }

  std::filesystem::path home_;
  std::vector<GPid> servers_;
};

inline const auto* const own_desktop = ::testing::AddGlobalTestEnvironment(new OwnDesktop);

}  // namespace corvale::testing
