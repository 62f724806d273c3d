// Many overlapping status calls against an agent that has hung, in a running application: the
// shell's dispatcher on the real platform and runtime, the window "main" showing its page. The
// application runs in a child process, which ends with status 0 when every check held and
// leaves its figures in the test's home for the parent to print.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_http.hpp"
#include "agent_stand_in.hpp"
#include "config/app_config.hpp"
#include "lib/command_dispatcher.hpp"
#include "own_desktop.hpp"
#include "platform/app.hpp"
#include "platform/core/runtime.hpp"

namespace corvale {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kCalls = 200;
// The probe ran to its end: the silent agent is not running, the agent named by
// PICTAVON_AGENT_PATH is installed. A cancelled probe would answer installed false.
constexpr const char* kExpected = R"({"running":false,"total":null,"installed":true,"owner":null})";

// The calls run in waves as wide as the blocking pool; a silent agent gets one request per
// probe, bounded by the connect time-out and the exchange limit. Twice that, for a busy machine.
milliseconds all_answered_deadline() {
  const auto waves = static_cast<int>((kCalls + platform::blocking_pool_threads - 1) /
                                      platform::blocking_pool_threads);
  return 2 * waves * (agent_connect_timeout + agent_exchange_limit);
}

std::string figures_path() { return std::string(std::getenv("HOME")) + "/figures.txt"; }

struct Answers {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> count = std::vector<int>(kCalls, 0);
  std::vector<std::string> text = std::vector<std::string>(kCalls);
  int answered = 0;
  Clock::time_point last;
};

// Measures how long callbacks posted to the main loop every few ms wait to run, until stopped.
class LoopWaits {
 public:
  void run(const std::atomic<bool>& stop) {
    while (!stop) {
      const auto posted = Clock::now();
      platform::post_to_main_thread([this, posted] {
        const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - posted);
        longest_ = std::max<long>(longest_, waited.count());
        ++ran_;
      });
      ++posted_;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  long longest() const { return longest_; }
  int posted() const { return posted_; }
  int ran() const { return ran_; }

 private:
  std::atomic<long> longest_{0};
  std::atomic<int> posted_{0};
  std::atomic<int> ran_{0};
};

[[noreturn]] void run_overlapping_status_calls() {
  // An installed agent of the test's own, so that a probe that ran to its end is seen.
  const std::string installed = std::string(std::getenv("HOME")) + "/pictavon-agent";
  std::ofstream(installed) << "stand-in";
  setenv("PICTAVON_AGENT_PATH", installed.c_str(), 1);
  unsetenv("APPDIR");
  auto* agent = new testing::SilentAgent;  // lives until the process ends

  platform::AppBuilder builder = platform::new_app_builder();
  builder.set_setup_hook([agent](platform::App& app) {
    std::thread([&app, agent] {
      int failures = 0;
      const auto fail = [&failures](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
      };
      auto answers = std::make_shared<Answers>();
      auto* waits = new LoopWaits;  // posted callbacks may outlive this thread
      std::atomic<bool> stop{false};
      std::thread prober([waits, &stop] { waits->run(stop); });

      // All at once from the main thread, as the platform hands the page's calls over.
      const auto start = Clock::now();
      platform::post_to_main_thread([&app, answers] {
        for (int i = 0; i < kCalls; ++i) {
          platform::CommandCall call;
          call.name = "agent_status";
          call.app = &app;
          call.webview_label = "main";
          call.responder = platform::Responder([answers, i](bool ok, std::string text) {
            const std::lock_guard lock(answers->lock);
            answers->text[i] = (ok ? "ok " : "error ") + text;
            ++answers->count[i];
            ++answers->answered;
            answers->last = Clock::now();
            answers->changed.notify_all();
          });
          if (!command_dispatcher(std::move(call))) std::fprintf(stderr, "call %d not taken\n", i);
        }
      });
      {
        std::unique_lock lock(answers->lock);
        if (!answers->changed.wait_for(lock, all_answered_deadline(),
                                       [&] { return answers->answered >= kCalls; })) {
          fail(std::to_string(answers->answered) + " of " + std::to_string(kCalls) +
               " calls answered within " + std::to_string(all_answered_deadline().count()) + " ms");
        }
      }
      stop = true;
      prober.join();
      // A late second answer would show here.
      std::this_thread::sleep_for(milliseconds(200));

      const std::lock_guard lock(answers->lock);
      for (int i = 0; i < kCalls; ++i) {
        if (answers->count[i] != 1) {
          fail("call " + std::to_string(i) + " answered " + std::to_string(answers->count[i]) +
               " times");
        } else if (answers->text[i] != std::string("ok ") + kExpected) {
          fail("call " + std::to_string(i) + " answered " + answers->text[i]);
        }
      }
      // A silent agent gets only the first request of each probe.
      if (agent->connections() != kCalls) {
        fail("the agent saw " + std::to_string(agent->connections()) + " connections");
      }
      if (waits->longest() >= 1000) {
        fail("a callback waited " + std::to_string(waits->longest()) + " ms for the main loop");
      }
      std::ostringstream figures;
      figures << kCalls << " calls answered in "
              << std::chrono::duration_cast<milliseconds>(answers->last - start).count()
              << " ms (deadline " << all_answered_deadline().count() << " ms); at most "
              << agent->most_open() << " connections open at once (pool "
              << platform::blocking_pool_threads << "); longest main-loop wait " << waits->longest()
              << " ms over " << waits->ran() << " of " << waits->posted() << " posted callbacks\n";
      std::ofstream(figures_path()) << figures.str();
      platform::exit_app(app, failures == 0 ? 0 : 1);
    }).detach();
    return os::ok_status();
  });
  platform::run_app(std::move(builder), config::build_app_context(config::page_file_table));
}

TEST(AgentStatusUnderLoad, OverlappingCallsToASilentAgentAreAllAnsweredWhileTheLoopRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_overlapping_status_calls(), ::testing::ExitedWithCode(0), "");
  std::ifstream figures(figures_path());
  std::cout << figures.rdbuf();
}

}  // namespace
}  // namespace corvale
