// Where the application's data and resources are found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "os/paths.hpp"

namespace corvale::os {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and puts HOME and XDG_DATA_HOME back afterwards, since the tests
// change them for the whole process.
class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/corvale-paths-XXXXXX";
    root_ = mkdtemp(pattern);
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      // A variable that is unset here is not saved, so TearDown leaves it unset.
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    }
  }
  void TearDown() override {
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(root_);
  }
  AppPaths app(std::optional<fs::path> exe, std::optional<std::string> appdir = std::nullopt) {
    return AppPaths{"com.corvale.desktop", "Corvale", std::move(exe), std::move(appdir)};
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Paths, ResourceDirectoryRulesInOrder) {
  // A build tree: its own folder.
  fs::create_directories(root_ / "build");
  // An empty file is enough, as only its presence beside the executable marks a build tree. The
  // executable itself is never created.
  std::ofstream(root_ / "build" / "CMakeCache.txt") << "";
  EXPECT_EQ(resolve_resource_dir(app(root_ / "build" / "corvale-desktop")), root_ / "build");

  // An installed layout whose lib folder is reached through a link: the canonical path.
  fs::create_directories(root_ / "real" / "Corvale");
  fs::create_directories(root_ / "prefix" / "bin");
  fs::create_symlink(root_ / "real", root_ / "prefix" / "lib");
  // APPDIR is given too, which shows that an existing lib folder beside bin wins over it.
  EXPECT_EQ(resolve_resource_dir(app(root_ / "prefix" / "bin" / "corvale-desktop", "/appdir")),
            fs::canonical(root_ / "real" / "Corvale"));

  // No such folder: APPDIR, else the system folder.
  fs::create_directories(root_ / "bare" / "bin");
  // There is a bin folder but no lib next to it, so the lookup has to fall through to the later
  // rules.
  const fs::path bare = root_ / "bare" / "bin" / "corvale-desktop";
  EXPECT_EQ(resolve_resource_dir(app(bare, "/tmp/appdir")),
            fs::path("/tmp/appdir/usr/lib/Corvale"));
  EXPECT_EQ(resolve_resource_dir(app(bare)), fs::path("/usr/lib/Corvale"));

  // An unknown executable: none.
  EXPECT_FALSE(resolve_resource_dir(app(std::nullopt, "/tmp/appdir")));
}

TEST_F(Paths, DataDirectoryFromXdgDataHomeOrHome) {
  // An absolute XDG_DATA_HOME wins over HOME. Otherwise .local/share under HOME is used, and the
  // identifier is appended in both cases.
  setenv("HOME", "/home/ana", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(*resolve_app_data_dir(app(std::nullopt)), fs::path("/data/com.corvale.desktop"));
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(*resolve_app_data_dir(app(std::nullopt)),
            fs::path("/home/ana/.local/share/com.corvale.desktop"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(*resolve_app_local_data_dir(app(std::nullopt)),
            fs::path("/home/ana/.local/share/com.corvale.desktop"));
  // Both variables are now unset, so nothing is left to build a path from and the result is an
  // error.
  unsetenv("HOME");
  const auto none = resolve_app_data_dir(app(std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "unknown path");
}

TEST_F(Paths, CapturesTheRunningExecutable) {
  const AppPaths paths = capture_app_paths("id", "Corvale");
  ASSERT_TRUE(paths.executable);
  // The name is that of this test's own binary, so renaming the build target means changing it
  // here.
  EXPECT_EQ(paths.executable->filename(), "os_paths_test");
}

}  // namespace
}  // namespace corvale::os
