#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/result.hpp"

namespace corvale::os {

// A copy of this process's environment, one "NAME=value" entry each.
std::vector<std::string> current_environment();

// Starts the program without arguments (argv[0] is its path), with the given environment and
// this process's standard streams and working directory. The process is left to run on its
// own; a background thread reaps it when it ends so that it never lingers as a zombie.
// Gives the process id, or the system's refusal as describe_io_error text.
Result<pid_t> start_process(const std::filesystem::path& program,
                            const std::vector<std::string>& environment);

}  // namespace corvale::os
