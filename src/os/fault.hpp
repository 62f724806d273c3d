#pragma once

#include <string_view>

namespace corvale::platform {

// Ends the process at once after one line on standard error: a broken invariant or a
// start-up failure. Nothing is unwound.
[[noreturn]] void fault(std::string_view message);

}  // namespace corvale::platform
