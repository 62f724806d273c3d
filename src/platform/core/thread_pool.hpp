#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace corvale::platform {

// Threads started on demand up to a bound; each ends after a while without work. While the
// bound allows, every queued job has an idle thread of its own, so jobs handed over together
// run side by side rather than one after the other.
class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads);
  // Lets running jobs end and waits for every thread to leave.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);

  // Threads that run no job at the moment, those just started or woken included.
  std::size_t idle_threads() const;

 private:
  void work();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace corvale::platform
