// The free names downloads take in a folder, whatever already has a name there.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/download_names.hpp"
#include "sys_test_support.hpp"

namespace corvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The temporary stream closes at the end of the statement, so the file is on disk before the
// caller's next line runs. The parent folder must already exist, because a failed open is not
// reported here.
void touch(const fs::path& path) { std::ofstream(path) << "taken"; }

struct FreeNameCase {
  std::string name;
  std::vector<std::string> taken;
  std::string expected;
};

class FreeName : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeName, FirstFreeNameInTheFolder) {
  // A new folder for each case keeps the names one case takes from counting against the next.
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
  // The folder "nowhere" is not created, so a check that follows the link finds nothing and would
  // wrongly call the name free.
  fs::create_symlink(path.parent_path() / "nowhere" / path.filename(), path);
}
void link_to_a_file(const fs::path& path) {
  // The target's own name matches none of the candidates, so only the link can make a name taken.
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
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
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
  // Stopping at 998 leaves exactly one numbered name free, so the first check shows that 999 is
  // still given out and the second that 1000 is not tried.
  for (int n = 1; n <= 998; ++n) touch(folder / ("full (" + std::to_string(n) + ").bin"));
  EXPECT_EQ(unique_download_path(folder.path(), "full.bin"), folder / "full (999).bin");
  touch(folder / "full (999).bin");
  EXPECT_EQ(unique_download_path(folder.path(), "full.bin"), std::nullopt);
}

}  // namespace
}  // namespace corvale::platform
