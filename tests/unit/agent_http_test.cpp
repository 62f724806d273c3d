/*
 * Pins down what agent_get sends and which raw answers it turns into JSON. Canned bytes go into a
 * StandInAgent, agent_get fetches them over a local connection, and the result is compared with
 * the expected value or with nothing. The same bytes also go straight to parse_agent_answer, so
 * the network path and the parser must agree. The later cases measure the two time limits: one on
 * a single read and one on the whole exchange.
 */
#include "agent/agent_http.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "agent_stand_in.hpp"

namespace corvale {
namespace {

using platform::Json;
using testing::CannedAnswer;
using testing::http_answer;
using testing::StandInAgent;

// A depth of 2 gives "[[]]"; the depth counts the nested levels.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::optional<Json> ask_stand_in(const CannedAnswer& answer) {
  StandInAgent agent({{"/api/stats", answer}});
  return agent_get("/api/stats");
}

TEST(AgentGet, NothingListeningGivesNothing) { EXPECT_FALSE(agent_get("/api/stats")); }

TEST(AgentGet, SendsOneBareHttp10Request) {
  StandInAgent agent({{"/api/account/status", http_answer("{}")}});
  ASSERT_TRUE(agent_get("/api/account/status"));
  ASSERT_EQ(agent.requests().size(), 1u);
  EXPECT_EQ(agent.requests()[0], "GET /api/account/status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

struct AnswerCase {
  const char* name;
  std::string raw;
  std::optional<Json> expected;
};

TEST(AgentGet, ReadsTheBodyOfEveryKindOfAnswer) {
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
  // The status code has no effect on the result. The body starts after the first empty CRLF line
  // and runs to the end of the bytes, so "{}\r\n\r\nmore" fails on the trailing text, while empty
  // lines inside a value are plain white space. Json(nullptr) is a value that was read;
  // std::nullopt means that nothing usable came.
  const AnswerCase cases[] = {
      {"object", head + R"({"total":5})", Json{{"total", 5}}},
      {"error status", "HTTP/1.0 500 Internal Server Error\r\nX: y\r\n\r\n{\"total\":5}",
       Json{{"total", 5}}},
      {"null body", head + "null", Json(nullptr)},
      {"status line only", "HTTP/1.0 200 OK\r\n", std::nullopt},
      {"bare line feeds", "HTTP/1.0 200 OK\nX: y\n\n{}", std::nullopt},
      {"empty body", head, std::nullopt},
      {"empty line after the value", head + "{}\r\n\r\nmore", std::nullopt},
      {"pretty body with an empty line", head + "{\r\n\r\n  \"a\": [1,\r\n\r\n 2]\r\n}\r\n",
       Json{{"a", {1, 2}}}},
      {"array and line feed", head + "[1,2]\n", Json{1, 2}},
      {"array and a letter", head + "[1,2]x", std::nullopt},
      {"127 levels", head + nested_arrays(127), Json::parse(nested_arrays(127))},
      {"128 levels", head + nested_arrays(128), std::nullopt},
      {"invalid UTF-8 in a header", "HTTP/1.0 200 OK\r\nX: \xC3\x28\r\n\r\n{}", std::nullopt},
      {"repeated member", head + R"({"a":1,"a":2})", Json{{"a", 2}}},
      {"cut short", head + R"({"total":)", std::nullopt},
      {"nothing at all", "", std::nullopt},
  };
  std::map<std::string, CannedAnswer> answers;
  // Each answer gets its own path by index, so the fourth row is served at /case/3.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    answers["/case/" + std::to_string(i)] = {cases[i].raw};
  StandInAgent agent(answers);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(agent_get("/case/" + std::to_string(i)), cases[i].expected);
    // The same bytes read from memory give the same value.
    EXPECT_EQ(parse_agent_answer(cases[i].raw), cases[i].expected);
  }
}

// Each of these costs the 3 s read time-out.
TEST(AgentGet, SilentAgentGivesNothing) { EXPECT_FALSE(ask_stand_in({"", /*hold=*/true})); }

TEST(AgentGet, AnswerLeftOpenGivesNothing) {
  EXPECT_FALSE(ask_stand_in({http_answer("{}").bytes, /*hold=*/true}));
}

// How long one request to the stand-in takes, and what it gives.
std::pair<std::optional<Json>, std::chrono::steady_clock::duration> timed_ask(
    const CannedAnswer& answer) {
  StandInAgent agent({{"/api/stats", answer}});
  const auto start = std::chrono::steady_clock::now();
  auto got = agent_get("/api/stats");
  return {std::move(got), std::chrono::steady_clock::now() - start};
}

TEST(AgentGet, SilentAgentCostsOneReadTimeoutNotTheWholeLimit) {
  const auto [got, took] = timed_ask({"", /*hold=*/true});
  EXPECT_FALSE(got);
  EXPECT_GE(took, agent_read_timeout);
  EXPECT_LT(took, agent_exchange_limit);
}

TEST(AgentGet, DrippingAgentGivesNothingOnceTheLimitHasPassed) {
  // A whole answer, then blanks that JSON allows after the value, a byte every 250 ms for some
  // 20 s: each wait is short, so only the limit on the whole exchange ends the call.
  const auto [got, took] = timed_ask({http_answer("{}").bytes + std::string(20, ' '),
                                      /*hold=*/false, std::chrono::milliseconds(250)});
  // Reading to the end would have given {}, so an empty result shows that the call was cut off.
  EXPECT_FALSE(got);
  EXPECT_GE(took, agent_exchange_limit);
  EXPECT_LT(took, agent_exchange_limit + std::chrono::seconds(4));
}

}  // namespace
}  // namespace corvale
