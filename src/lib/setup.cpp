#include "lib/handlers.hpp"

namespace corvale {

platform::Status setup_hook(platform::App&) { return platform::ok_status(); }

}  // namespace corvale
