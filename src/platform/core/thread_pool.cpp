#include "platform/core/thread_pool.hpp"

#include <chrono>
#include <string>

#include "os/fault.hpp"
#include "os/thread.hpp"

namespace corvale::platform {
namespace {

constexpr std::chrono::seconds idle_thread_lifetime{30};

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads) : max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  ready_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void ThreadPool::submit(std::function<void()> job) {
  const std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // A woken thread still counts as idle until it has taken its job, so the queue is compared
  // with the idle threads rather than asking whether any thread is idle at all.
  if (jobs_.size() > idle_ && threads_ < max_threads_) {
    ++threads_;
    ++idle_;
    auto started = os::start_thread([this] { work(); }, {.detached = true});
    if (!started) os::fault("failed to spawn thread: " + started.error());
  } else {
    ready_.notify_one();
  }
}

std::size_t ThreadPool::idle_threads() const {
  const std::lock_guard lock(mutex_);
  return idle_;
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait_for(lock, idle_thread_lifetime, [this] { return !jobs_.empty() || stopping_; });
    if (jobs_.empty()) {
      --idle_;
      --threads_;
      ended_.notify_all();
      return;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    ++idle_;
  }
}

}  // namespace corvale::platform
