/*
 * Runs launch_agent against a temporary home, data folder and shipped archive, and checks what
 * gets unpacked, kept, refused and started. Tests describe an archive as a list of Entry values,
 * ship() packs it and fixes its time, and launch_agent unpacks it by way of a staging folder and
 * records its fingerprint in a marker file. The packed program is a shell script that logs its
 * environment and process id under "runs", which is how a test sees what was started. The last
 * cases leave the archive out and fall back to an installed agent.
 */
#include "agent/agent_launch.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "agent_stand_in.hpp"
#include "os/io_error.hpp"
#include "sys_test_support.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedEnv;
using testing::write_text;

// A fixed time keeps the fingerprint the same between two ship() calls with equal content; tests
// that need a different fingerprint add to it.
constexpr std::time_t archive_mtime = 1'700'000'000;

// The first test sets these variables and expects them to be gone from the shipped agent's
// environment.
const char* const removed_variables[] = {"LD_LIBRARY_PATH",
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

// One entry of a tar archive that a test packs.
struct Entry {
  enum Kind { file, folder, symlink, hardlink, char_device, block_device, fifo };
  std::string path;
  Kind kind;
  // Used for files and hard links; write_archive skips the data step when it is empty.
  std::string content;
  mode_t mode;
  // The target of a symbolic or hard link, stored in the archive exactly as given, so it may be
  // absolute or climb with "..".
  std::string link;
  std::time_t mtime;
};

Entry file(std::string path, std::string content, mode_t mode = 0644,
           std::time_t mtime = 1'600'000'000) {
  return {std::move(path), Entry::file, std::move(content), mode, "", mtime};
}
Entry folder(std::string path, mode_t mode = 0755) {
  return {std::move(path), Entry::folder, "", mode, "", 0};
}
Entry special(std::string path, Entry::Kind kind) {
  return {std::move(path), kind, "", 0666, "", 0};
}
Entry symlink(std::string path, std::string target) {
  return {std::move(path), Entry::symlink, "", 0777, std::move(target), 0};
}
// Carries data as well as a target: an unpacker that followed the link would write this content
// into the file it points to.
Entry hardlink(std::string path, std::string target, std::string content) {
  return {std::move(path), Entry::hardlink, std::move(content), 0644, std::move(target), 0};
}

// Packs the entries as a gzip-compressed tar file with the library's own writer.
void write_archive(const fs::path& to, const std::vector<Entry>& entries) {
  // A failed ASSERT leaves this helper but not the calling test, which carries on with whatever
  // was written.
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  ASSERT_EQ(archive_write_open_filename(writer, to.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, e.mtime, 0);
    switch (e.kind) {
      case Entry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size belongs to the header, so it has to be set before the header is written; the
        // data that follows is measured against it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case Entry::hardlink:
        // The entry keeps the regular file type; the link target is what makes it a hard link.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::char_device:  // the numbers of /dev/null
      case Entry::block_device:
        archive_entry_set_filetype(entry, e.kind == Entry::char_device ? AE_IFCHR : AE_IFBLK);
        archive_entry_set_rdevmajor(entry, 1);
        archive_entry_set_rdevminor(entry, 3);
        break;
      case Entry::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
    if (!e.content.empty()) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the remaining compressed data, so a failure here would mean an incomplete
  // archive.
  ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
}

void set_mtime(const fs::path& path, std::time_t seconds) {
  // The first value is the access time and the second the modification time; the fingerprint uses
  // the second, in whole seconds.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A temporary home, data folder and resource directory, and a stand-in agent executable
// that records each start in the folder "runs".
class LaunchAgentTest : public ::testing::Test {
 protected:
  // Must stay the first member: the paths and variables below are built from it in declaration
  // order, and they are destroyed before it.
  testing::TempDir dir;
  fs::path home = dir / "home";
  fs::path runs = dir / "runs";
  ScopedEnv home_env{"HOME", home.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv chosen_env{"PICTAVON_AGENT_PATH", std::nullopt};
  os::AppPaths app{"com.corvale.desktop", "Corvale", dir / "bin" / "corvale-desktop", std::nullopt};
  fs::path archive = dir / "lib" / "Corvale" / "agent" / "pictavon-agent.tar.gz";
  fs::path root = dir / "data" / "com.corvale.desktop" / "agent";
  fs::path executable = root / "pictavon-agent" / "pictavon-agent";
  fs::path marker = root / "unpacked-from";
  fs::path staging = root / "unpacking";
  // A known mask makes the mode checks meaningful: 0664 would come out as 0644 if the mask were
  // applied. The previous mask is kept for TearDown.
  mode_t old_umask = ::umask(022);

  void SetUp() override {
    for (const fs::path& folder : {dir / "bin", runs, home, archive.parent_path()}) {
      fs::create_directories(folder);
    }
  }

  void TearDown() override {
    for (pid_t pid : started_pids()) {
      EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(pid); }))
          << "process " << pid << " was left behind";
    }
    ::umask(old_umask);
  }

  // The order of the script's steps matters. It writes its report under a temporary name, renames
  // it, and appends its process id to "starts" last, so an id listed there has a complete report:
  // 4321 in "starts" means that "env-4321" can be read. "$#" and "$0" record the argument count
  // and the path it was started by.
  std::string agent_script(const std::string& version) const {
    return "#!/bin/sh\n"
           "out='" +
           runs.string() +
           "'\n"
           "{ echo \"version=" +
           version +
           "\"; echo \"args=$# $0\"; env; } > \"$out/env-$$.tmp\"\n"
           "mv \"$out/env-$$.tmp\" \"$out/env-$$\"\n"
           "echo $$ >> \"$out/starts\"\n";
  }

  // data.txt has a group-writable mode and an old time on purpose: both would differ after
  // unpacking if the mask were applied or the times weren't restored.
  std::vector<Entry> good_agent(const std::string& version = "1") const {
    return {folder("pictavon-agent"),
            file("pictavon-agent/pictavon-agent", agent_script(version), 0755),
            file("pictavon-agent/data.txt", "data", 0664, 1'000'000'000)};
  }

  // Packs the entries as the shipped archive, with a fixed modification time.
  void ship(const std::vector<Entry>& entries, std::time_t mtime = archive_mtime) {
    write_archive(archive, entries);
    set_mtime(archive, mtime);
  }

  // Builds the text expected in the marker: size, a hyphen, then the modification time in seconds.
  // An archive of 812 bytes with the default time gives "812-1700000000".
  std::string fingerprint() const {
    struct stat info {};
    ::stat(archive.c_str(), &info);
    return std::to_string(info.st_size) + "-" + std::to_string(info.st_mtim.tv_sec);
  }

  // Lists the ids in the order in which the scripts finished their reports, which needn't be the
  // order of the launches when two overlap. Before the first start the list is empty.
  std::vector<pid_t> started_pids() const {
    std::vector<pid_t> pids;
    std::istringstream lines(read_text(runs / "starts"));
    for (pid_t pid; lines >> pid;) pids.push_back(pid);
    return pids;
  }

  // What the n-th start of the stand-in saw, once it has happened.
  std::string wait_for_start(std::size_t n) {
    EXPECT_TRUE(testing::eventually([&] { return started_pids().size() >= n; }));
    const auto pids = started_pids();
    // The EXPECT above lets the function go on after a time-out, so this guards the index below. n
    // counts from 1.
    if (pids.size() < n) return "";
    return read_text(runs / ("env-" + std::to_string(pids[n - 1])));
  }

  // Launches, expecting success and one more start of the stand-in.
  std::string launch_and_wait() {
    // Counted before launching, so that the wait is for this start and not satisfied by an earlier
    // one.
    const std::size_t before = started_pids().size();
    const auto launched = launch_agent(app);
    // The streamed text is evaluated only when the check fails, so error() isn't called on a
    // success.
    EXPECT_TRUE(launched) << launched.error();
    return wait_for_start(before + 1);
  }
};

// Matches whole lines. The added line feed lets the first line match, and the closing one keeps
// "version=1" from matching "version=12". A last line without a line feed isn't found.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The line feed before the name and the "=" after it rule out partial names: looking for "PATH"
// doesn't match "PYTHONPATH=".
bool has_variable(const std::string& env, const std::string& name) {
  return ("\n" + env).find("\n" + name + "=") != std::string::npos;
}

TEST_F(LaunchAgentTest, FirstStartUnpacksAndStartsWithACleanedEnvironment) {
  // Holding the guards in a vector keeps the variables set until the test ends, and so during the
  // launch.
  std::vector<std::unique_ptr<ScopedEnv>> shell_env;
  for (const char* name : removed_variables) {
    // An empty LD_PRELOAD is present but loads nothing into the stand-in's shell.
    shell_env.push_back(std::make_unique<ScopedEnv>(
        name, std::string(name) == "LD_PRELOAD" ? "" : "/nonexistent-corvale"));
  }
  ScopedEnv kept("CORVALE_KEPT", "kept");
  ship(good_agent());

  const std::string env = launch_and_wait();
  EXPECT_TRUE(has_line(env, "version=1"));
  EXPECT_TRUE(has_line(env, "args=0 " + executable.string()));
  EXPECT_TRUE(has_line(env, "PICTAVON_AGENT_BUNDLED=1"));
  EXPECT_TRUE(has_line(env, "CORVALE_KEPT=kept"));
  EXPECT_FALSE(has_variable(env, "PICTAVON_AGENT_START_HIDDEN"));
  for (const char* name : removed_variables) EXPECT_FALSE(has_variable(env, name)) << name;

  // A finished unpacking is moved into place, so its staging folder must be gone.
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(read_text(marker), fingerprint());
  // Modes come from the archive untouched by the file-creation mask; times are restored too.
  const fs::path data = root / "pictavon-agent" / "data.txt";
  EXPECT_EQ(fs::status(data).permissions(), static_cast<fs::perms>(0664));
  EXPECT_EQ(fs::status(executable).permissions(), static_cast<fs::perms>(0755));
  struct stat info {};
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'000'000'000);
}

TEST_F(LaunchAgentTest, SetUpDeviceStartsTheShippedAgentHidden) {
  // The first test, without this file, sees no PICTAVON_AGENT_START_HIDDEN; its presence is what
  // brings the variable in.
  write_text(home / ".pictavon" / "device.json", "{}");
  ship(good_agent());
  const std::string env = launch_and_wait();
  EXPECT_TRUE(has_line(env, "PICTAVON_AGENT_START_HIDDEN=1"));
  EXPECT_TRUE(has_line(env, "PICTAVON_AGENT_BUNDLED=1"));
}

TEST_F(LaunchAgentTest, DataFolderBehindASymbolicLinkWorks) {
  fs::create_directories(dir / "real-data");
  fs::create_symlink(dir / "real-data", dir / "linked-data");
  // Overrides the fixture's data folder for this test, so the fixture's root and executable paths
  // don't apply below.
  ScopedEnv linked("XDG_DATA_HOME", (dir / "linked-data").string());
  ship(good_agent());
  launch_and_wait();
  EXPECT_TRUE(fs::is_regular_file(dir / "real-data" / "com.corvale.desktop" / "agent" /
                                  "pictavon-agent" / "pictavon-agent"));
}

TEST_F(LaunchAgentTest, MatchingMarkerReusesTheUnpackedAgent) {
  ship(good_agent());
  launch_and_wait();
  // Anything added to the unpacked folder would vanish with a new unpacking.
  write_text(root / "pictavon-agent" / "added", "");
  EXPECT_TRUE(has_line(launch_and_wait(), "version=1"));
  EXPECT_TRUE(fs::exists(root / "pictavon-agent" / "added"));
}

TEST_F(LaunchAgentTest, AnyOtherMarkerUnpacksAgain) {
  ship(good_agent());
  launch_and_wait();
  // The marker is compared byte for byte with the fingerprint, so even one extra line feed counts
  // as a mismatch. Each pass ends with a fresh unpacking and a correct marker, which is the
  // starting point of the next.
  const struct {
    const char* name;
    std::optional<std::string> marker;
  } cases[] = {
      {"trailing line end", fingerprint() + "\n"},
      {"other digits", "1-2"},
      {"not UTF-8", "\xFF"},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(root / "pictavon-agent" / "added", "");
    fs::remove(marker);
    if (c.marker) write_text(marker, *c.marker);
    launch_and_wait();
    EXPECT_FALSE(fs::exists(root / "pictavon-agent" / "added"));
    EXPECT_EQ(read_text(marker), fingerprint());
  }
}

TEST_F(LaunchAgentTest, ChangedArchiveIsUnpackedWhileTheAgentIsSilent) {
  ship(good_agent("1"));
  launch_and_wait();
  // Only the modification time tells the two archives apart if they pack to the same size.
  ship(good_agent("2"), archive_mtime + 60);
  EXPECT_TRUE(has_line(launch_and_wait(), "version=2"));
  EXPECT_EQ(read_text(marker), fingerprint());
}

TEST_F(LaunchAgentTest, ChangedArchiveWaitsWhileTheAgentAnswers) {
  ship(good_agent("1"));
  launch_and_wait();
  const std::string old_marker = read_text(marker);
  ship(good_agent("2"), archive_mtime + 60);
  // Created after the first launch, so it answers only the second one. Its 503 status still counts
  // as a running agent.
  testing::StandInAgent agent({{"/api/stats", testing::http_answer("{}", "503 Busy")}});
  EXPECT_TRUE(has_line(launch_and_wait(), "version=1"));
  // The marker has to keep describing what is unpacked. Writing the new fingerprint here would
  // make later launches take version 1 for version 2 and skip the update.
  EXPECT_EQ(read_text(marker), old_marker);
  EXPECT_EQ(agent.connections(), 1);
}

TEST_F(LaunchAgentTest, FailedUnpackingKeepsTheOldAgent) {
  ship(good_agent());
  launch_and_wait();
  const std::string old_marker = read_text(marker);
  const struct {
    const char* name;
    std::function<void()> ship;
    std::string error;
    // Relative to the staging folder. An empty string joined to it still names the folder itself,
    // so that case checks only that staging exists.
    const char* left_in_staging;
  } cases[] = {
      {"another top folder",
       [&] {
         ship({folder("other-agent"), file("other-agent/pictavon-agent", agent_script("2"), 0755)});
       },
       "The bundled Pictavon is incomplete.", "other-agent/pictavon-agent"},
      {"executable is a folder", [&] { ship({folder("pictavon-agent/pictavon-agent")}); },
       "The bundled Pictavon is incomplete.", "pictavon-agent/pictavon-agent"},
      {"not gzip data", [&] { write_text(archive, "plain text, no gzip"); },
       "Couldn't unpack Pictavon: Unrecognized archive format", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.ship();
    const auto launched = launch_agent(app);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), c.error);
    // Failed attempts leave their staging folder behind, while the installed program and its
    // marker stay as they were.
    EXPECT_TRUE(fs::exists(staging / c.left_in_staging));
    EXPECT_EQ(read_text(executable), agent_script("1"));
    EXPECT_EQ(read_text(marker), old_marker);
  }
  // The one start is the successful launch at the top; a failed update doesn't fall back to
  // starting the old agent.
  EXPECT_EQ(started_pids().size(), 1u);
}

TEST_F(LaunchAgentTest, NothingLandsOutsideTheStagingFolder) {
  fs::create_directories(dir / "outside");
  write_text(dir / "secret", "original");
  const std::string outside = (dir / "outside").string();
  const std::string secret = (dir / "secret").string();
  // Each case aims at something the test can look at afterwards. From the staging folder,
  // "pictavon-agent/../../escaped" would resolve to "escaped" directly under root, and a link to
  // the temporary folder followed by "/secret" would reach the file written above.
  const struct {
    const char* name;
    std::vector<Entry> hostile;
    const char* refusal;
  } cases[] = {
      {"dot-dot", {file("pictavon-agent/../../escaped", "x")}, "Path contains '..'"},
      {"absolute path", {file(outside + "/absolute", "x")}, "Path is absolute"},
      {"file through a symbolic link",
       {symlink("pictavon-agent/out", outside), file("pictavon-agent/out/through", "x")},
       "Cannot extract through symlink"},
      {"hard link climbing out",
       {hardlink("pictavon-agent/h", "../../../secret", "x")},
       "Path contains '..'"},
      {"hard link to an absolute path",
       {hardlink("pictavon-agent/h", secret, "overwritten")},
       "Hard link target is absolute"},
      {"hard link through a symbolic link",
       {symlink("pictavon-agent/out", dir.path().string()),
        hardlink("pictavon-agent/h", "pictavon-agent/out/secret", "overwritten")},
       "Cannot extract through symlink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = good_agent();
    // The hostile entries come after a complete, valid agent, so the refusal happens when good
    // files are already in staging. That no agent folder appears under root shows that nothing is
    // moved before the whole archive has passed.
    entries.insert(entries.end(), c.hostile.begin(), c.hostile.end());
    ship(entries);
    const auto launched = launch_agent(app);
    ASSERT_FALSE(launched);
    // Only the beginning is compared, because the refusal may be followed by further detail.
    EXPECT_TRUE(launched.error().starts_with("Couldn't unpack Pictavon: " + std::string(c.refusal)))
        << launched.error();
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_EQ(read_text(dir / "secret"), "original");
    EXPECT_FALSE(fs::exists(root / "escaped"));
    EXPECT_FALSE(fs::exists(root / "pictavon-agent"));
  }
  EXPECT_TRUE(started_pids().empty());
}

TEST_F(LaunchAgentTest, UnpacksNoRightsSpecialFilesOrLinkedProgram) {
  fs::create_directories(dir / "elsewhere");
  // A working program, so following the link to this folder would start it and add a
  // "version=elsewhere" report. The count at the end of the test would then be wrong.
  write_text(dir / "elsewhere" / "pictavon-agent", agent_script("elsewhere"));
  fs::permissions(dir / "elsewhere" / "pictavon-agent", static_cast<fs::perms>(0755));
  const std::string special_refused =
      "Couldn't unpack Pictavon: Entry is a device, FIFO or socket: ";
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::string error;  // empty: unpacked and started, the program with this mode
    // The entry that must not exist in staging after the refusal, or null where no single entry is
    // refused.
    const char* refused_entry;
    mode_t program_mode = 0;
  } cases[] = {
      {"set-id and sticky bits",
       {folder("pictavon-agent", 03777),
        file("pictavon-agent/pictavon-agent", agent_script("set-id"), 06777),
        file("pictavon-agent/helper", "x", 04755)},
       "",
       nullptr,
       0777},
      {"character device",
       {folder("pictavon-agent"), file("pictavon-agent/pictavon-agent", agent_script("2"), 0755),
        special("pictavon-agent/null", Entry::char_device)},
       special_refused + "pictavon-agent/null",
       "pictavon-agent/null"},
      {"block device",
       {folder("pictavon-agent"), special("pictavon-agent/disk", Entry::block_device)},
       special_refused + "pictavon-agent/disk",
       "pictavon-agent/disk"},
      {"FIFO",
       {folder("pictavon-agent"), special("pictavon-agent/pipe", Entry::fifo)},
       special_refused + "pictavon-agent/pipe",
       "pictavon-agent/pipe"},
      // The tar writer cannot pack a socket, so none can reach the unpacking this way.
      {"program is a link to a system program",
       {folder("pictavon-agent"), symlink("pictavon-agent/pictavon-agent", "/usr/bin/id")},
       "The bundled Pictavon is incomplete.",
       nullptr},
      {"agent folder is a link",
       {symlink("pictavon-agent", (dir / "elsewhere").string())},
       "The bundled Pictavon is incomplete.",
       nullptr},
      {"plain archive", good_agent("plain"), "", nullptr, 0755},
  };
  // Raised before each use, so the first archive gets archive_mtime + 1.
  std::time_t mtime = archive_mtime;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new modification time for each, so that no marker matches an earlier archive.
    ship(c.entries, ++mtime);
    if (c.error.empty()) {
      // The set-id case packs the program with 06777 and expects 0777: the set-user-id and
      // set-group-id bits are dropped and the nine permission bits stay.
      launch_and_wait();
      // The other permission bits stay as the archive has them.
      EXPECT_EQ(fs::status(executable).permissions(), static_cast<fs::perms>(c.program_mode));
      // The iterator lists what is inside the folder but not the folder itself, whose own 03777
      // has to be checked too.
      std::vector<fs::path> unpacked = {root / "pictavon-agent"};
      for (const auto& entry : fs::recursive_directory_iterator(unpacked[0])) {
        unpacked.push_back(entry.path());
      }
      for (const fs::path& path : unpacked) {
        struct stat info {};
        // Examines the entry itself and doesn't follow a link.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u) << path;
      }
      continue;
    }
    const auto launched = launch_agent(app);
    // A launch that should have been refused shows up as "started", which matches none of the
    // expected errors.
    EXPECT_EQ(launched ? "started" : launched.error(), c.error);
    if (c.refused_entry != nullptr) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(staging / c.refused_entry)));
    }
  }
  const auto pids = started_pids();
  // Only the first and the last case may start anything. The ASSERT also guards the two indexes
  // below.
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(has_line(read_text(runs / ("env-" + std::to_string(pids[0]))), "version=set-id"));
  EXPECT_TRUE(has_line(read_text(runs / ("env-" + std::to_string(pids[1]))), "version=plain"));
}

TEST_F(LaunchAgentTest, ReadsNoArchiveModifiedBefore1970) {
  ship(good_agent());
  // Set after packing: 100 seconds before the epoch gives a negative time.
  set_mtime(archive, -100);
  const auto launched = launch_agent(app);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "Can't read the bundled agent.");
  // The refusal comes before a data folder is made.
  EXPECT_FALSE(fs::exists(dir / "data"));
}

TEST_F(LaunchAgentTest, ReportsFoldersThatCannotBeMade) {
  ship(good_agent());
  {
    // With both variables unset there is nothing to derive a data folder from. The block restores
    // them for the second half of the test.
    ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    const auto launched = launch_agent(app);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "unknown path");
  }
  // A regular file in place of the folder makes creating anything below it fail with ENOTDIR.
  write_text(root, "a file where the agent's folder belongs");
  const auto launched = launch_agent(app);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), os::describe_io_error(ENOTDIR));
}

TEST_F(LaunchAgentTest, OverlappingStartsBothSucceed) {
  ship(good_agent());
  // Each thread writes its own element, and both are read only after the joins, so no lock is
  // needed.
  os::Status results[2] = {os::ok_status(), os::ok_status()};
  std::thread first([&] { results[0] = launch_agent(app); });
  std::thread second([&] { results[1] = launch_agent(app); });
  first.join();
  second.join();
  EXPECT_TRUE(results[0] && results[1]);
  wait_for_start(2);
  // Both launches share one staging folder and one marker, so a clash between them would show as
  // an error above, a leftover folder or a wrong fingerprint.
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(read_text(marker), fingerprint());
}

TEST_F(LaunchAgentTest, WithoutArchiveStartsTheInstalledAgentAsTheShellRuns) {
  write_text(home / ".pictavon" / "device.json", "{}");
  // One of the variables taken from the shipped agent. An installed agent must still receive it,
  // as its environment is passed on unchanged.
  ScopedEnv appdir("APPDIR", "/nonexistent-corvale");
  const fs::path installed = home / "Applications" / "Pictavon-Agent-3.AppImage";
  write_text(installed, agent_script("installed"));
  fs::permissions(installed, static_cast<fs::perms>(0755));

  const std::string env = launch_and_wait();
  EXPECT_TRUE(has_line(env, "version=installed"));
  EXPECT_TRUE(has_line(env, "args=0 " + installed.string()));
  EXPECT_TRUE(has_line(env, "APPDIR=/nonexistent-corvale"));
  EXPECT_FALSE(has_variable(env, "PICTAVON_AGENT_BUNDLED"));
  // Absent although the device is set up: starting hidden is asked only of the shipped agent.
  EXPECT_FALSE(has_variable(env, "PICTAVON_AGENT_START_HIDDEN"));
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(LaunchAgentTest, WithoutArchiveReportsWhatCannotBeStarted) {
  const auto none = launch_agent(app);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Pictavon isn't installed on this computer.");

  // The lookup accepts a folder because it exists, so the failure comes only when the system
  // refuses to execute it.
  ScopedEnv chosen("PICTAVON_AGENT_PATH", dir.path().string());
  const auto folder = launch_agent(app);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Couldn't start Pictavon: Permission denied (os error 13)");
}

TEST(UnpackErrorText, PrefixesTheReadersText) {
  EXPECT_EQ(unpack_error_text("Truncated tar archive"),
            "Couldn't unpack Pictavon: Truncated tar archive");
}

}  // namespace
}  // namespace corvale
