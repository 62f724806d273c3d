/*
 * Starts POSIX threads that run a std::function. The body and name travel in a heap-allocated
 * Start, which passes from start_thread to run_body once creation succeeds.
 */
#include "os/thread.hpp"

#include <cstring>
#include <memory>
#include <string>

namespace corvale::os {
namespace {

struct Start {
  std::function<void()> body;
  std::string name;
};

void* run_body(void* data) {
  // Takes ownership first, so the Start is freed when the thread's function returns.
  std::unique_ptr<Start> start(static_cast<Start*>(data));
  // Named from inside: a detached thread's handle may be gone once it was started.
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

Result<pthread_t> start_thread(std::function<void()> body, ThreadOptions options) {
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error != 0) return Error{std::strerror(error)};
  // Each later step runs only while error is zero, so the first failure is the one reported after
  // the attributes are destroyed.
  error = pthread_attr_setstacksize(&attr, options.stack_size);
  if (error == 0 && options.detached) {
    error = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  }
  pthread_t thread{};
  auto start = std::make_unique<Start>(Start{std::move(body), options.name ? options.name : ""});
  if (error == 0) error = pthread_create(&thread, &attr, run_body, start.get());
  pthread_attr_destroy(&attr);
  if (error != 0) return Error{std::strerror(error)};
  // Released only after success; on failure the unique_ptr still frees it.
  start.release();  // the thread owns it now
  return thread;
}

void await_thread(pthread_t thread) { pthread_join(thread, nullptr); }

}  // namespace corvale::os
