#include "lib/handlers.hpp"

namespace corvale {

bool command_dispatcher(platform::CommandCall&&) { return false; }

}  // namespace corvale
