#include "agent/agent_status.hpp"

#include <gtest/gtest.h>

#include "agent_stand_in.hpp"
#include "sys_test_support.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;
using testing::http_answer;
using testing::ScopedEnv;
using testing::StandInAgent;

// A temporary home and resource directory with no agent anywhere.
class AgentStatusTest : public ::testing::Test {
 protected:
  // Declared first: the members below build their paths from it, and members are initialised in
  // declaration order.
  testing::TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv chosen{"PICTAVON_AGENT_PATH", std::nullopt};
  os::AppPaths app{"com.corvale.desktop", "Corvale", dir / "bin" / "corvale-desktop", std::nullopt};
  // A path alone; the file exists once a test writes it.
  fs::path archive = dir / "lib" / "Corvale" / "agent" / "pictavon-agent.tar.gz";

  void SetUp() override { fs::create_directories(dir / "bin"); }

  AgentStatus probe_with(const std::string& stats, const std::string& account) {
    StandInAgent agent(
        {{"/api/stats", http_answer(stats)}, {"/api/account/status", http_answer(account)}});
    return agent_status_probe(app);
  }
};

TEST_F(AgentStatusTest, SilentAgentCountsAsInstalledOnlyWhenOneIsAtHand) {
  EXPECT_EQ(agent_status_probe(app), (AgentStatus{false, std::nullopt, false, std::nullopt}));

  testing::write_text(dir / "home" / "Downloads" / "Pictavon-Agent.AppImage", "");
  EXPECT_EQ(agent_status_probe(app), (AgentStatus{false, std::nullopt, true, std::nullopt}));

  // Without the download, the packed archive alone has to account for installed being true.
  fs::remove_all(dir / "home");
  testing::write_text(archive, "packed");
  EXPECT_EQ(agent_status_probe(app), (AgentStatus{false, std::nullopt, true, std::nullopt}));
}

// 18446744073709551615 is 2^64 - 1, the largest value that fits; one more gives no total instead
// of wrapping to 0. 12.0 and 1e3 are whole numbers but not written as integers, so they give none
// either.
TEST_F(AgentStatusTest, TotalIsAnUnsigned64BitMemberOfAnObject) {
  const struct {
    const char* stats;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {R"({"total":0})", 0},
      {R"({"total":18446744073709551615})", 18446744073709551615u},
      {R"({"total":18446744073709551616})", std::nullopt},
      {R"({"total":-1})", std::nullopt},
      {R"({"total":12.0})", std::nullopt},
      {R"({"total":1e3})", std::nullopt},
      {R"({"total":"12"})", std::nullopt},
      {R"({"total":null})", std::nullopt},
      {R"({"count":3})", std::nullopt},
      {"null", std::nullopt},
      {"[3]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stats);
    // No agent file is on disk here, so installed is true because the agent answered, even when
    // its total is unusable.
    EXPECT_EQ(probe_with(c.stats, "{}"), (AgentStatus{true, c.total, true, std::nullopt}));
  }
}

// An email that is blank after trimming, here a space, a tab and the wide space U+3000, gives way
// to the name. Only the JSON value true counts as connected; "true" and 1 do not.
TEST_F(AgentStatusTest, OwnerIsTheTrimmedEmailElseNameWhileConnected) {
  const struct {
    const char* account;
    std::optional<std::string> owner;
  } cases[] = {
      {R"({"connected":true,"email":" a@b.example ","name":"Ada"})", "a@b.example"},
      {R"({"connected":true,"email":" \t\u3000","name":" Ada Lovelace "})", "Ada Lovelace"},
      {R"({"connected":true,"email":5})", std::nullopt},
      {R"({"connected":true,"name":"Zoë"})", "Zoë"},
      {R"({"connected":"true","email":"a@b.example"})", std::nullopt},
      {R"({"connected":1,"email":"a@b.example"})", std::nullopt},
      {R"({"email":"a@b.example"})", std::nullopt},
      {R"({"connected":false,"email":"a@b.example"})", std::nullopt},
      {R"([true])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    // The total of 7 must survive an account answer that cannot be read.
    EXPECT_EQ(probe_with(R"({"total":7})", c.account), (AgentStatus{true, 7, true, c.owner}));
  }
}

TEST_F(AgentStatusTest, AsksForTheAccountWhateverTheStatsHeld) {
  StandInAgent agent({{"/api/stats", http_answer("null")}});
  EXPECT_EQ(agent_status_probe(app), (AgentStatus{true, std::nullopt, true, std::nullopt}));
  // Stops the test here if the second request is absent, since the next line indexes it.
  ASSERT_EQ(agent.requests().size(), 2u);
  EXPECT_TRUE(agent.requests()[1].starts_with("GET /api/account/status "));
}

// Absent values are written as null, not left out, and the largest total keeps all its digits. The
// quotes and line feed in the owner come out escaped, while ë stays as it is.
TEST(WriteAgentStatus, IsCompactJsonInFieldOrder) {
  const struct {
    AgentStatus status;
    const char* json;
  } cases[] = {
      {failed_agent_status, R"({"running":false,"total":null,"installed":false,"owner":null})"},
      {{true, 18446744073709551615u, true, "Zoë \"Z\"\n"},
       R"({"running":true,"total":18446744073709551615,"installed":true,"owner":"Zoë \"Z\"\n"})"},
      {{false, std::nullopt, true, std::nullopt},
       R"({"running":false,"total":null,"installed":true,"owner":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_agent_status(c.status), c.json);
}

}  // namespace
}  // namespace corvale
