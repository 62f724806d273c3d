// Threads with an exact stack size, a name, joined or detached.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "os/thread.hpp"

namespace corvale::os {
namespace {

struct Seen {
  std::size_t stack = 0;
  std::string name;
};

Seen inspect_self() {
  Seen seen;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &seen.stack);
    pthread_attr_destroy(&attr);
  }
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  seen.name = name;
  return seen;
}

TEST(StartThread, GivesExactlyTheRequestedStackAndName) {
  struct Case {
    ThreadOptions options;
    std::size_t stack;
  } cases[] = {
      // Smallest first: the C library hands a later thread a larger stack left by an earlier one.
      {{}, default_thread_stack},
      {{8 * 1024 * 1024, "context-builder", false}, 8 * 1024 * 1024},
  };
  for (const Case& c : cases) {
    Seen seen;
    auto thread = start_thread([&seen] { seen = inspect_self(); }, c.options);
    ASSERT_TRUE(thread) << thread.error();
    await_thread(*thread);
    EXPECT_EQ(seen.stack, c.stack);
    if (c.options.name != nullptr) {
      EXPECT_EQ(seen.name, c.options.name);
    }
  }
}

TEST(StartThread, DetachedThreadRunsOnItsOwn) {
  std::atomic<bool> ran = false;
  auto thread = start_thread([&ran] { ran = true; }, {.detached = true});
  ASSERT_TRUE(thread);
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ran);
}

TEST(StartThread, RefusalIsTheSystemsErrorText) {
  // Below the smallest stack the system accepts.
  auto thread = start_thread([] {}, {.stack_size = 1});
  ASSERT_FALSE(thread);
  EXPECT_EQ(thread.error(), "Invalid argument");
}

}  // namespace
}  // namespace corvale::os
