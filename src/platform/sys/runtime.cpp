/*
 * Moves work between threads. Command tasks and blocking tasks go to separate pools, so slow
 * blocking work does not use up the threads that commands need, and post_to_main_thread brings
 * results back through the GLib main loop. adopt_main_thread has to run on the main thread before
 * other threads start, because the id it stores is read without a lock.
 */
#include "platform/sys/runtime.hpp"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sys/fault.hpp"
#include "platform/sys/thread.hpp"

namespace corvale::platform {
namespace {

std::thread::id g_main_thread;

// Threads are started on demand up to a bound and end after a while without work.
class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads) : max_threads_(max_threads) {}

  void submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ == 0 && threads_ < max_threads_) {
      // Counted here under the lock, not in the new thread, so that submits in quick succession
      // cannot pass the bound.
      ++threads_;
      auto started = start_thread([this] { work(); }, {.detached = true});
      if (!started) fault("failed to spawn thread: " + started.error());
    } else {
      // At the bound there may be no waiting thread to notify; the job is still not lost, as a
      // thread that finishes one looks at the queue before it sleeps.
      ready_.notify_one();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woke =
          ready_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty(); });
      --idle_;
      if (!woke) {
        --threads_;
        return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs unlocked, so other threads can submit meanwhile, and so can the job itself.
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

// Never destroyed: tasks may still run while the process exits.
ThreadPool& workers() {
  // hardware_concurrency may return 0 when the count is unknown; 0 or 1 gives two threads, 8 gives
  // eight.
  static auto* pool = new ThreadPool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

ThreadPool& blocking_pool() {
  static auto* pool = new ThreadPool(64);
  return *pool;
}

gboolean on_main_thread_call(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Runs the call once: removing the source also triggers delete_call, which frees the function.
  return G_SOURCE_REMOVE;
}

void delete_call(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void adopt_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void post_to_main_thread(std::function<void()> fn) {
  // Here fn runs before this returns, ahead of calls already queued, so the caller must not hold a
  // lock that fn takes.
  if (on_main_thread()) {
    fn();
    return;
  }
  // An idle source of default priority, not g_main_context_invoke: from another thread that
  // could acquire the context and run the call right there.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, on_main_thread_call, new std::function<void()>(std::move(fn)),
                        delete_call);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void spawn_command_task(std::function<void()> task) { workers().submit(std::move(task)); }

void spawn_blocking_task(std::function<void()> work) { blocking_pool().submit(std::move(work)); }

}  // namespace corvale::platform
