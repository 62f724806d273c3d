#pragma once

#include <string_view>

namespace corvale::os {

// Writes the text and a newline to standard error in one write, so that the line is not
// interleaved with other threads' output.
void write_error_line(std::string_view text);

// Ends the process at once after one line on standard error: a broken invariant or a
// start-up failure. Nothing is unwound.
[[noreturn]] void fault(std::string_view message);

}  // namespace corvale::os
