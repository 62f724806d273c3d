#include "os/fault.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace corvale::os {

void fault(std::string_view message) {
  std::string line(message);
  line += '\n';
  // One write so that the line is not interleaved with other threads' output.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

}  // namespace corvale::os
