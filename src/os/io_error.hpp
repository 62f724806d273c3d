#pragma once

#include <string>

namespace corvale::os {

// The system's message for an error number, then " (os error N)".
std::string describe_io_error(int errnum);

}  // namespace corvale::os
