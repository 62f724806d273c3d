#pragma once

#include <string_view>

namespace corvale::os {

// Ends the process at once after one line on standard error: a broken invariant or a
// start-up failure. Nothing is unwound.
[[noreturn]] void fault(std::string_view message);

}  // namespace corvale::os
