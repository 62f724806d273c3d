#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <type_traits>

namespace corvale::platform {

// Marks the calling thread as the one that runs the GTK event loop.
void adopt_main_thread();
bool on_main_thread();

// Runs fn on the main thread, in the order handed over; at once when already there.
void post_to_main_thread(std::function<void()> fn);

// Runs fn on the main thread once the main loop has dispatched the events at hand and the delay
// has passed, never at once, also when called there: work deferred during a burst of events runs
// after the burst and, without a delay, before the next frame is drawn.
void defer_to_main_loop(std::function<void()> fn,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0));

// Runs fn on the main thread and waits for its result; at once when already there.
template <class F>
auto run_on_main_thread(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  std::packaged_task<R()> task(std::forward<F>(fn));
  auto result = task.get_future();
  post_to_main_thread([&task] { task(); });
  return result.get();
}

// A command task on the bounded worker pool; nobody waits for it.
void spawn_command_task(std::function<void()> task);

// How many jobs of blocking work run at one time; the rest wait for a free thread.
inline constexpr std::size_t blocking_pool_threads = 64;

// Blocking work (sockets, files, processes, the session bus) on the pool for blocking work.
void spawn_blocking_task(std::function<void()> work);

// Blocking work whose result goes to `then` on the worker pool, so that no worker waits.
template <class Work, class Then>
void spawn_blocking_task(Work work, Then then) {
  spawn_blocking_task([work = std::move(work), then = std::move(then)]() mutable {
    auto value = work();
    spawn_command_task(
        [then = std::move(then), value = std::move(value)]() mutable { then(std::move(value)); });
  });
}

}  // namespace corvale::platform
