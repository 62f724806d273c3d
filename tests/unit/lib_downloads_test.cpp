// The names that downloads are saved under, and where the Downloads folder is read from.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lib/downloads.hpp"
#include "os/user_dirs.hpp"
#include "sys_test_support.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

void touch(const fs::path& path) { std::ofstream(path) << "taken"; }

struct FreeNameCase {
  std::string name;
  std::vector<std::string> taken;
  std::string expected;
};

class FreeName : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeName, FirstFreeNameInTheFolder) {
  const TempDir folder;
  for (const std::string& taken : GetParam().taken) touch(folder / taken);
  EXPECT_EQ(unique_download_path(folder.path(), GetParam().name), folder / GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FreeName,
    ::testing::Values(FreeNameCase{"report.pdf", {}, "report.pdf"},
                      FreeNameCase{"report.pdf", {"report.pdf"}, "report (1).pdf"},
                      FreeNameCase{
                          "report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
                      FreeNameCase{"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
                      FreeNameCase{".bashrc", {".bashrc"}, ".bashrc (1)"},
                      FreeNameCase{"README", {"README"}, "README (1)"},
                      FreeNameCase{"notes.", {"notes."}, "notes (1)."},
                      FreeNameCase{"a (1).pdf", {"a (1).pdf"}, "a (1) (1).pdf"},
                      // A gap is filled: only the first free number counts.
                      FreeNameCase{"x.txt", {"x.txt", "x (2).txt"}, "x (1).txt"}));

// What may already have a name in the folder; each takes the name, wherever a link points.
void dangling_link(const fs::path& path) {
  fs::create_symlink(path.parent_path() / "nowhere" / path.filename(), path);
}
void link_to_a_file(const fs::path& path) {
  const fs::path target = path.parent_path() / ("target of " + path.filename().string());
  touch(target);
  fs::create_symlink(target, path);
}
void link_to_a_folder(const fs::path& path) {
  fs::create_directory_symlink(path.parent_path(), path);
}

struct TakenByCase {
  std::string what;
  void (*make)(const fs::path& path);
};
void PrintTo(const TakenByCase& taken_by, std::ostream* out) { *out << taken_by.what; }

class TakenBy : public ::testing::TestWithParam<TakenByCase> {};

TEST_P(TakenBy, TheNameAndItsNumberedFormsAreSkipped) {
  const TempDir folder;
  for (const char* name : {"report.pdf", "report (1).pdf"}) GetParam().make(folder / name);
  EXPECT_EQ(unique_download_path(folder.path(), "report.pdf"), folder / "report (2).pdf");
}

INSTANTIATE_TEST_SUITE_P(Entries, TakenBy,
                         ::testing::Values(TakenByCase{"DanglingLink", dangling_link},
                                           TakenByCase{"LinkToAFile", link_to_a_file},
                                           TakenByCase{"LinkToAFolder", link_to_a_folder},
                                           TakenByCase{"PlainFile", touch}),
                         [](const auto& info) { return info.param.what; });

TEST(FreeName, NoneWhenTheNameAndAll999NumberedFormsExist) {
  const TempDir folder;
  touch(folder / "full.bin");
  for (int n = 1; n <= 998; ++n) touch(folder / ("full (" + std::to_string(n) + ").bin"));
  EXPECT_EQ(unique_download_path(folder.path(), "full.bin"), folder / "full (999).bin");
  touch(folder / "full (999).bin");
  EXPECT_EQ(unique_download_path(folder.path(), "full.bin"), std::nullopt);
}

struct FileNameCase {
  std::string proposed;
  std::string url;
  std::string expected;
};

class DownloadFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(DownloadFileName, ProposedNameThenUrlThenFallback) {
  EXPECT_EQ(download_file_name(GetParam().proposed, GetParam().url), GetParam().expected);
}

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
  EXPECT_EQ(dir,
            GetParam().expected ? std::optional<fs::path>(*GetParam().expected) : std::nullopt);
}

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

TEST(UserDirs, RelativeEntryNeedsAHome) {
  EXPECT_EQ(os::parse_user_dirs_download("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", ""), std::nullopt);
  EXPECT_EQ(os::parse_user_dirs_download("XDG_DOWNLOAD_DIR=\"/abs\"", ""), fs::path("/abs"));
}

TEST(UserDirs, FileIsFoundInTheConfigHomeOrUnderHome) {
  const TempDir home;
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/under-home\"\n";
  const TempDir config;
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/in-config\"\n";
  const ScopedEnv set_home("HOME", home.path().string());

  {
    const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(os::resolve_download_dir(), home / "in-config");
  }
  for (const std::optional<std::string>& ignored :
       {std::optional<std::string>("relative/dir"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(os::resolve_download_dir(), home / "under-home");
  }
  {
    const ScopedEnv xdg("XDG_CONFIG_HOME", (home / "missing").string());
    EXPECT_EQ(os::resolve_download_dir(), std::nullopt);
  }
}

}  // namespace
}  // namespace corvale
