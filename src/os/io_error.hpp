#pragma once

#include <string>

namespace corvale::platform {

// The system's message for an error number, then " (os error N)".
std::string describe_io_error(int errnum);

}  // namespace corvale::platform
