/*
 * Starts small shell scripts from a temporary folder and judges the child by what it writes to a
 * file there: its arguments, folder, environment and open descriptors. Starts the system refuses
 * must come back as an error text with the system's number. The child runs on its own, so the
 * tests poll for its output file before reading it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/io_error.hpp"
#include "os/process.hpp"
#include "sys_test_support.hpp"

namespace corvale::os {
namespace {

using testing::TempDir;

// The mode is set after writing, so the umask cannot alter it.
void write_program(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  testing::write_text(path, text);
  ::chmod(path.c_str(), mode);
}

TEST(DescribeIoError, IsTheSystemMessageAndNumber) {
  EXPECT_EQ(describe_io_error(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(describe_io_error(EACCES), "Permission denied (os error 13)");
}

TEST(StartProcess, ReportsTheSystemsRefusal) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  // A file without the execute bit is refused with error 13, as the folder is. The next one may be
  // executed but has no format the kernel knows, which gives error 8. The "missing" case is never
  // created.
  write_program(dir / "plain", "#!/bin/sh\n", 0644);
  write_program(dir / "garbage", "\x01\x02 not a program\n", 0755);
  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"missing", "No such file or directory (os error 2)"},
      {"folder", "Permission denied (os error 13)"},
      {"plain", "Permission denied (os error 13)"},
      {"garbage", "Exec format error (os error 8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = start_process(dir / c.name, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
  }
}

TEST(StartProcess, PassesOnlyTheEnvironmentAndLeavesNoZombie) {
  TempDir dir;
  const auto out = dir / "out";
  // The script writes to a .tmp file and then renames it, so once the output exists it is complete
  // and the poll cannot read half of it.
  write_program(dir / "program",
                "#!/bin/sh\n{ echo \"args=$# $0\"; pwd; env; } > '" + out.string() + ".tmp'\nmv '" +
                    out.string() + ".tmp' '" + out.string() + "'\n",
                0755);
  const auto started = start_process(dir / "program", {"ONLY_THIS=here"});
  ASSERT_TRUE(started);
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(out); }));
  const std::string seen = testing::read_text(out);
  EXPECT_NE(seen.find("args=0 " + (dir / "program").string() + "\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find(std::filesystem::current_path().string() + "\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("ONLY_THIS=here\n"), std::string::npos) << seen;
  // The shell may add variables of its own, so the environment is not compared as a whole. HOME
  // stands for what would have been inherited from this process.
  EXPECT_EQ(seen.find("HOME="), std::string::npos) << seen;
  // An exited child keeps its process entry until it is reaped, and this test never waits for it.
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(*started); }));
}

TEST(StartProcess, KeepsOnlyTheStandardStreams) {
  TempDir dir;
  const auto out = dir / "fds";
  // A descriptor opened without close-on-exec, as some libraries do.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which the child keeps, so a lower number would prove
  // nothing.
  ASSERT_GE(leaked, 3);
  write_program(dir / "program",
                "#!/bin/sh\n[ -e /proc/self/fd/" + std::to_string(leaked) +
                    " ] && r=open || r=closed\n" + "echo $r > '" + out.string() + ".tmp'\nmv '" +
                    out.string() + ".tmp' '" + out.string() + "'\n",
                0755);
  // The descriptor is closed only after this call, so it is still open in this process when the
  // child starts.
  const auto started = start_process(dir / "program", {});
  ::close(leaked);
  ASSERT_TRUE(started);
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(testing::read_text(out), "closed\n");
}

TEST(CurrentEnvironment, CopiesThisProcesssVariables) {
  testing::ScopedEnv set("CORVALE_PROCESS_TEST", "value");
  const auto environment = current_environment();
  EXPECT_NE(std::find(environment.begin(), environment.end(), "CORVALE_PROCESS_TEST=value"),
            environment.end());
}

}  // namespace
}  // namespace corvale::os
