#include "agent/agent_autostart.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "agent_stand_in.hpp"
#include "sys_test_support.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::StandInAgent;

// A temporary home and data folder; an archive is shipped only where a case asks for one.
class AutostartAgentTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv chosen{"PICTAVON_AGENT_PATH", std::nullopt};
  os::AppPaths app{"com.corvale.desktop", "Corvale", dir / "bin" / "corvale-desktop", std::nullopt};

  void SetUp() override { fs::create_directories(dir / "bin"); }

  void set_up_device() { testing::write_text(dir / "home" / ".pictavon" / "device.json", "{}"); }
  // Any archive will do: a launch would leave its staging folder behind.
  void ship_archive() {
    testing::write_text(dir / "lib" / "Corvale" / "agent" / "pictavon-agent.tar.gz", "packed");
  }
  // The fixture sets the path of this folder but doesn't create it, so its presence shows that a
  // launch got as far as unpacking.
  bool launched() const { return fs::exists(dir / "data"); }

  std::string autostart_output() {
    ::testing::internal::CaptureStderr();
    autostart_agent(app);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(AutostartAgentTest, DeviceNotSetUpAsksAndStartsNothing) {
  ship_archive();
  // With no answers configured it still counts connections, so a zero means that no request was
  // sent at all.
  StandInAgent agent({});
  EXPECT_EQ(autostart_output(), "");
  EXPECT_EQ(agent.connections(), 0);
  EXPECT_FALSE(launched());
}

TEST_F(AutostartAgentTest, AnsweringAgentIsLeftAlone) {
  set_up_device();
  ship_archive();
  StandInAgent agent({{"/api/stats", testing::http_answer(R"({"error":"busy"})", "500 Oops")}});
  EXPECT_EQ(autostart_output(), "");
  EXPECT_EQ(agent.connections(), 1);
  EXPECT_FALSE(launched());
}

TEST_F(AutostartAgentTest, SilentAgentIsStartedAndFailuresAreReported) {
  set_up_device();
  EXPECT_EQ(autostart_output(), "[agent] Pictavon isn't installed on this computer.\n");
  ship_archive();
  EXPECT_EQ(autostart_output(), "[agent] Couldn't unpack Pictavon: Unrecognized archive format\n");
  EXPECT_TRUE(launched());
}

TEST_F(AutostartAgentTest, LaunchThreadStartsASilentAgentQuietly) {
  set_up_device();
  const fs::path agent = dir / "agent.sh";
  testing::write_text(agent, "#!/bin/sh\necho $$ > '" + (dir / "started").string() + "'\n");
  fs::permissions(agent, fs::perms::owner_all);
  ScopedEnv installed("PICTAVON_AGENT_PATH", agent.string());

  ::testing::internal::CaptureStderr();
  std::thread(autostart_thread_main, app).join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Joining the thread doesn't wait for the script, and the shell creates the file before echo
  // fills it, so poll for content and not for existence.
  ASSERT_TRUE(testing::eventually([&] { return !testing::read_text(dir / "started").empty(); }));
  const pid_t pid = std::stoi(testing::read_text(dir / "started"));
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(pid); }));
}

}  // namespace
}  // namespace corvale
