#pragma once

#include "config/page_files.hpp"
#include "platform/core/settings.hpp"

namespace corvale {

// The program: assembles the application and hands the main thread to its event loop.
[[noreturn]] void run();

// The context thread's body: the application context from the compiled-in page files.
platform::AppContext context_thread_main(const config::PageFileTable& page_files);

}  // namespace corvale
