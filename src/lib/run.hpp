#pragma once

#include "config/page_files.hpp"
#include "platform/app.hpp"
#include "platform/core/settings.hpp"

namespace corvale {

// The program: assembles the application and hands the main thread to its event loop.
[[noreturn]] void run();

// The program's application before it runs: its plugins, shared states, command handler and
// hooks.
platform::AppBuilder shell_app_builder();

// The context thread's body: the application context from the compiled-in page files.
platform::AppContext context_thread_main(const config::PageFileTable& page_files);

}  // namespace corvale
