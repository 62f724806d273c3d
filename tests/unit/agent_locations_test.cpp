/*
 * Checks how the agent's files are found: the device file that marks a set-up computer, the
 * archive shipped with the application, and an installed AppImage. Each test lays out files in a
 * temporary home, sets HOME and PICTAVON_AGENT_PATH through scoped guards, and compares the path
 * or flag returned. The lookups differ in strictness: the device file and the archive must be
 * regular files, while an installed agent merely has to exist.
 */
#include "agent/agent_locations.hpp"

#include <gtest/gtest.h>

#include "sys_test_support.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// A temporary home folder with no agent anywhere.
class AgentLocationsTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path home = dir / "home";
  ScopedEnv home_env{"HOME", home.string()};
  // Unset, so that a value from the developer's own shell can't win over the folders under test.
  ScopedEnv chosen_env{"PICTAVON_AGENT_PATH", std::nullopt};

  void SetUp() override { fs::create_directories(home); }
};

TEST_F(AgentLocationsTest, DeviceFileMustBeARegularFile) {
  const fs::path device = home / ".pictavon" / "device.json";
  // Made up front, because the folder and link cases need an existing parent.
  fs::create_directories(device.parent_path());
  write_text(dir / "real.json", "{}");
  const struct {
    const char* name;
    std::function<void()> make;
    bool registered;
  } cases[] = {
      {"missing", [] {}, false},
      {"regular file", [&] { write_text(device, "{}"); }, true},
      {"folder", [&] { fs::create_directory(device); }, false},
      {"dangling link", [&] { fs::create_symlink(dir / "gone.json", device); }, false},
      {"link to a file", [&] { fs::create_symlink(dir / "real.json", device); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, be it a file, a folder or a link. A link is removed
    // without touching its target, so real.json survives.
    fs::remove_all(device);
    c.make();
    EXPECT_EQ(agent_is_registered(), c.registered);
  }
}

TEST_F(AgentLocationsTest, NoHomeMeansNotRegistered) {
  write_text(home / ".pictavon" / "device.json", "{}");
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(agent_is_registered());
}

TEST_F(AgentLocationsTest, ShippedArchiveLiesInTheResourceDirectory) {
  const os::AppPaths app{"com.corvale.desktop", "Corvale", dir / "bin" / "corvale-desktop",
                         std::nullopt};
  // The resource directory is found from the executable's path: "bin/corvale-desktop" leads to
  // "lib/Corvale" beside "bin".
  fs::create_directories(dir / "bin");
  const fs::path archive = dir / "lib" / "Corvale" / "agent" / "pictavon-agent.tar.gz";
  fs::create_directories(archive.parent_path());
  EXPECT_EQ(shipped_agent_archive(app), std::nullopt);
  // A folder with the right name doesn't count as an archive.
  fs::create_directory(archive);
  EXPECT_EQ(shipped_agent_archive(app), std::nullopt);
  fs::remove(archive);
  write_text(archive, "packed");
  EXPECT_EQ(shipped_agent_archive(app), archive);
  // Without an executable path there is no resource directory to look in.
  EXPECT_EQ(shipped_agent_archive({"com.corvale.desktop", "Corvale", std::nullopt, std::nullopt}),
            std::nullopt);
}

TEST_F(AgentLocationsTest, ChosenPathWinsWhenItExists) {
  // The fallback: a row that expects this path shows that the chosen value was ignored.
  write_text(home / "Downloads" / "Pictavon-Agent.AppImage", "");
  const struct {
    std::optional<std::string> chosen;
    fs::path found;
  } cases[] = {
      {(dir / "folder").string(), dir / "folder"},
      {"folder", "folder"},  // relative to the working directory, kept as set
      {(dir / "missing").string(), home / "Downloads" / "Pictavon-Agent.AppImage"},
      {"", home / "Downloads" / "Pictavon-Agent.AppImage"},
      {"\xFF", home / "Downloads" / "Pictavon-Agent.AppImage"},  // exists, but is not UTF-8
      {std::nullopt, home / "Downloads" / "Pictavon-Agent.AppImage"},
  };
  fs::create_directory(dir / "folder");
  write_text(dir / "\xFF", "");
  // The working directory belongs to the whole process. It is changed for the relative row and put
  // back so that later tests, and the removal of the temporary folder, aren't affected.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen.value_or("unset"));
    ScopedEnv chosen("PICTAVON_AGENT_PATH", c.chosen);
    EXPECT_EQ(find_installed_agent(), c.found);
  }
  fs::current_path(old_cwd);
}

TEST_F(AgentLocationsTest, ChosenPathWorksWithoutHome) {
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(find_installed_agent(), std::nullopt);
  // An explicit path needs no home folder, and a directory is accepted here too.
  ScopedEnv chosen("PICTAVON_AGENT_PATH", dir.path().string());
  EXPECT_EQ(find_installed_agent(), dir.path());
}

TEST_F(AgentLocationsTest, MatchesNamesByPrefixAndSuffixWithCase) {
  // The name must start with "Pictavon-Agent" and end with ".AppImage", in exactly this case and
  // with the dot. Anything may stand between the two, including nothing.
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"Pictavon-Agent.AppImage", true},         {"Pictavon-Agent-2.4.1-x86_64.AppImage", true},
      {"pictavon-agent.AppImage", false},        {"Pictavon-Agent.appimage", false},
      {"Pictavon-Agent.AppImage.zs-old", false}, {"My-Pictavon-Agent.AppImage", false},
      {"Pictavon-AgentAppImage", false},
  };
  const fs::path folder = home / "Applications";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves one candidate per pass, so the result depends on this name alone.
    fs::remove_all(folder);
    write_text(folder / c.name, "");
    EXPECT_EQ(find_installed_agent().has_value(), c.matches);
  }
}

TEST_F(AgentLocationsTest, SearchesTheFoldersInOrderAndSkipsWhatDoesNotExist) {
  const fs::path applications = home / "Applications" / "Pictavon-Agent.AppImage";
  const fs::path local_bin = home / ".local" / "bin" / "Pictavon-Agent.AppImage";
  const fs::path downloads = home / "Downloads" / "Pictavon-Agent.AppImage";
  // The files are added from the last folder searched to the first, so each new one has to win
  // over those already there.
  write_text(downloads, "");
  EXPECT_EQ(find_installed_agent(), downloads);
  write_text(local_bin, "");
  EXPECT_EQ(find_installed_agent(), local_bin);
  fs::create_directories(applications.parent_path());
  // A dangling link has a matching name but no existing target, so the search moves on to the next
  // folder.
  fs::create_symlink(dir / "gone", applications);
  EXPECT_EQ(find_installed_agent(), local_bin);
  fs::remove(applications);
  // A directory with a matching name is taken, since only existence is checked.
  fs::create_directory(applications);
  EXPECT_EQ(find_installed_agent(), applications);
}

}  // namespace
}  // namespace corvale
