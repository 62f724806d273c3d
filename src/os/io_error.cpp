#include "os/io_error.hpp"

#include <cstring>

namespace corvale::os {

std::string describe_io_error(int errnum) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that need not be the buffer, and is thread-safe.
  const char* message = ::strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace corvale::os
