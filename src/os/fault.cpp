/*
 * Prints a line on standard error with a raw write whose failure is ignored, so fault still
 * reaches its abort.
 */
#include "os/fault.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace corvale::os {

void write_error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

void fault(std::string_view message) {
  write_error_line(message);
  std::abort();
}

}  // namespace corvale::os
