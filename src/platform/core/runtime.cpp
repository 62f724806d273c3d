#include "platform/core/runtime.hpp"

#include <glib.h>

#include <algorithm>
#include <thread>

#include "platform/core/thread_pool.hpp"

namespace corvale::platform {
namespace {

std::thread::id g_main_thread;

// Never destroyed: tasks may still run while the process exits.
ThreadPool& workers() {
  static auto* pool = new ThreadPool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

ThreadPool& blocking_pool() {
  static auto* pool = new ThreadPool(blocking_pool_threads);
  return *pool;
}

gboolean on_main_thread_call(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_call(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// An idle source, not g_main_context_invoke: from another thread that could acquire the
// context and run the call right there.
void attach_main_thread_call(std::function<void()> fn, int priority,
                             std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  g_autoptr(GSource) source = delay.count() > 0
                                  ? g_timeout_source_new(static_cast<guint>(delay.count()))
                                  : g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, on_main_thread_call, new std::function<void()>(std::move(fn)),
                        delete_call);
  g_source_attach(source, nullptr);
}

}  // namespace

void adopt_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void post_to_main_thread(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  attach_main_thread_call(std::move(fn), G_PRIORITY_DEFAULT);
}

// Below the priorities at which the loop dispatches events and the web engine's messages, above
// GTK's redrawing (G_PRIORITY_HIGH_IDLE + 20).
void defer_to_main_loop(std::function<void()> fn, std::chrono::milliseconds delay) {
  attach_main_thread_call(std::move(fn), G_PRIORITY_HIGH_IDLE + 10, delay);
}

void spawn_command_task(std::function<void()> task) { workers().submit(std::move(task)); }

void spawn_blocking_task(std::function<void()> work) { blocking_pool().submit(std::move(work)); }

}  // namespace corvale::platform
