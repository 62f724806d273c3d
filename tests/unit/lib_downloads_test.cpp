// The names that downloads are saved under, and where the Downloads folder is read from.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "lib/downloads.hpp"
#include "os/user_dirs.hpp"
#include "sys_test_support.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// The expected name comes from the proposed path if that gives a usable one, else from the URL,
// else it is "download".
struct FileNameCase {
  std::string proposed;
  std::string url;
  std::string expected;
};

class DownloadFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(DownloadFileName, ProposedNameThenUrlThenFallback) {
  EXPECT_EQ(download_file_name(GetParam().proposed, GetParam().url), GetParam().expected);
}

// A trailing slash on the proposed path is ignored, so "dir/" gives "dir". An empty path, "." or
// ".." and a name that is not valid UTF-8 all fall through to the URL. There the query and
// fragment are cut off first, which is why the slash in "?q=/a.pdf" yields no name, and percent
// escapes stay as written: "b%20c.pdf".
INSTANTIATE_TEST_SUITE_P(
    Names, DownloadFileName,
    ::testing::Values(
        FileNameCase{"/home/u/Downloads/report.pdf", "https://h/x/other.pdf", "report.pdf"},
        FileNameCase{"/home/u/Downloads/dir/", "https://h/x/other.pdf", "dir"},
        FileNameCase{"", "https://h/files/b%20c.pdf?x=1#y", "b%20c.pdf"},
        FileNameCase{"/home/u/Downloads/.", "https://h:8443/files/b%20c.pdf", "b%20c.pdf"},
        FileNameCase{"/home/u/Downloads/..", "https://h/files/b%20c.pdf", "b%20c.pdf"},
        FileNameCase{"/home/u/Downloads/\xff.pdf", "https://h/files/b.pdf", "b.pdf"},
        FileNameCase{"", "https://h/files/", "download"}, FileNameCase{"", "https://h", "download"},
        FileNameCase{"", "https://h?q=/a.pdf", "download"},
        FileNameCase{"", "https://h/files/..", "download"},
        FileNameCase{"", "data:text/plain,hello", "download"},
        FileNameCase{"", "not a url", "download"}));

struct UserDirsCase {
  std::string text;
  std::optional<std::string> expected;
};

class UserDirs : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirs, DownloadEntry) {
  const auto dir = os::parse_user_dirs_download(GetParam().text, "/home/u");
  // Paths compare element by element and a trailing slash adds an empty element, so the "My
  // Files/" case also proves that the slash is dropped.
  EXPECT_EQ(dir,
            GetParam().expected ? std::optional<fs::path>(*GetParam().expected) : std::nullopt);
}

// The last usable entry wins, but an unusable one does not undo an earlier one: "/kept" survives
// the relative entry after it. A value must stand in closed double quotes and be absolute or start
// with "$HOME/", so "$HOMEX/" and "~/" are refused. Inside the quotes a backslash escapes the next
// quote or backslash.
INSTANTIATE_TEST_SUITE_P(
    Files, UserDirs,
    ::testing::Values(
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        UserDirsCase{"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                     "  XDG_DOWNLOAD_DIR = \"$HOME/My Files/\"\nXDG_MUSIC_DIR=\"$HOME/Music\"",
                     "/home/u/My Files"},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"/srv/dl\"", "/srv/dl"},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\" \\\\c\"", "/home/u/a \"b\" \\c"},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/u"},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"", "/second"},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"/kept\"\nXDG_DOWNLOAD_DIR=\"relative\"", "/kept"},
        UserDirsCase{"", std::nullopt},
        UserDirsCase{"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"~/Downloads\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOMEX/Downloads\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/Downloads", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIRS=\"/x\"", std::nullopt},
        UserDirsCase{"#XDG_DOWNLOAD_DIR=\"/x\"", std::nullopt}));

// With an empty home, "$HOME/Downloads" must not turn into "/Downloads"; an absolute entry needs
// no home.
TEST(UserDirs, RelativeEntryNeedsAHome) {
  EXPECT_EQ(os::parse_user_dirs_download("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", ""), std::nullopt);
  EXPECT_EQ(os::parse_user_dirs_download("XDG_DOWNLOAD_DIR=\"/abs\"", ""), fs::path("/abs"));
}

TEST(UserDirs, FileIsFoundInTheConfigHomeOrUnderHome) {
  const TempDir home;
  fs::create_directories(home / ".config");
  // The two files name different folders, so the result tells which of them was read.
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/under-home\"\n";
  const TempDir config;
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/in-config\"\n";
  // HOME stays set for the whole test, since both files' entries are relative to it.
  const ScopedEnv set_home("HOME", home.path().string());

  {
    const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(os::resolve_download_dir(), home / "in-config");
  }
  // A relative, empty or absent XDG_CONFIG_HOME counts as not set, and the file under HOME's
  // .config is read instead.
  for (const std::optional<std::string>& ignored :
       {std::optional<std::string>("relative/dir"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(os::resolve_download_dir(), home / "under-home");
  }
  {
    // An absolute path is taken at its word even if nothing is there: the lookup gives no folder
    // and does not fall back to the file under HOME.
    const ScopedEnv xdg("XDG_CONFIG_HOME", (home / "missing").string());
    EXPECT_EQ(os::resolve_download_dir(), std::nullopt);
  }
}

}  // namespace
}  // namespace corvale
