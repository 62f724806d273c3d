// Jobs handed over together run side by side, on a pool of its own and on the process's pools.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/core/runtime.hpp"
#include "platform/core/thread_pool.hpp"
#include "sys_test_support.hpp"

namespace corvale::platform {
namespace {

using namespace std::chrono_literals;

// Jobs that each wait until all of them have started. Jobs run one after the other would wait
// in vain; the bound on that wait only keeps such a fault from hanging the test.
class Rendezvous {
 public:
  explicit Rendezvous(std::size_t jobs) : jobs_(jobs) {}

  std::function<void()> job() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      if (changed_.wait_for(lock, 10s, [this] { return started_ == jobs_; })) ++met_;
      ++finished_;
      changed_.notify_all();
    };
  }

  // Once every job has ended: whether each of them saw all the others start.
  bool all_met() {
    std::unique_lock lock(mutex_);
    const bool finished = changed_.wait_for(lock, 120s, [this] { return finished_ == jobs_; });
    return finished && met_ == jobs_;
  }

 private:
  const std::size_t jobs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t started_ = 0;
  std::size_t met_ = 0;
  std::size_t finished_ = 0;
};

TEST(ThreadPool, JobsHandedOverTogetherRunSideBySide) {
  const struct {
    const char* name;
    std::size_t bound;
    std::size_t idle;  // threads left idle by earlier work
    std::size_t jobs;
  } cases[] = {
      {"fresh pool", 4, 0, 4},
      {"one idle thread, two jobs at once", 4, 1, 2},
      {"one idle thread, as many jobs as the bound", 3, 1, 3},
      {"two idle threads, four jobs", 4, 2, 4},
      {"a single thread", 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadPool pool(c.bound);
    if (c.idle > 0) {
      Rendezvous earlier(c.idle);
      for (std::size_t i = 0; i < c.idle; ++i) pool.submit(earlier.job());
      ASSERT_TRUE(earlier.all_met());
      ASSERT_TRUE(testing::eventually([&] { return pool.idle_threads() == c.idle; }));
    }
    Rendezvous together(c.jobs);
    for (std::size_t i = 0; i < c.jobs; ++i) pool.submit(together.job());
    EXPECT_TRUE(together.all_met());
  }
}

TEST(ThreadPool, JobsBeyondTheBoundWaitTheirTurn) {
  ThreadPool pool(2);
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  for (int i = 0; i < 6; ++i) {
    pool.submit([&] {
      const std::lock_guard lock(mutex);
      ++done;
      changed.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return done == 6; }));
}

TEST(ProcessPools, RunJobsSideBySideUpToTheirBounds) {
  const struct {
    const char* name;
    void (*spawn)(std::function<void()>);
    std::size_t jobs;
  } cases[] = {
      {"command tasks", spawn_command_task, 2},
      {"blocking work", [](std::function<void()> work) { spawn_blocking_task(std::move(work)); },
       64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A job that has ended first leaves an idle thread behind.
    Rendezvous alone(1);
    c.spawn(alone.job());
    ASSERT_TRUE(alone.all_met());
    Rendezvous together(c.jobs);
    for (std::size_t i = 0; i < c.jobs; ++i) c.spawn(together.job());
    EXPECT_TRUE(together.all_met());
  }
}

}  // namespace
}  // namespace corvale::platform
