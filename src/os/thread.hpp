#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

#include "os/result.hpp"

namespace corvale::os {

// The stack of the platform's threads unless a caller asks for another size.
inline constexpr std::size_t default_thread_stack = 2 * 1024 * 1024;

struct ThreadOptions {
  std::size_t stack_size = default_thread_stack;
  const char* name = nullptr;  // none: unnamed
  bool detached = false;       // nobody waits for it
};

// Starts body on a new thread with exactly the requested stack; the system's error text when
// the thread cannot be started.
Result<pthread_t> start_thread(std::function<void()> body, ThreadOptions options = {});

// Waits, without a time-out, until a thread that is not detached has ended.
void await_thread(pthread_t thread);

}  // namespace corvale::os
