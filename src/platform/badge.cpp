// Placeholder until the launcher badge is built.
#include "platform/app.hpp"

namespace corvale::platform {

Status set_launcher_badge(const WindowRef&, std::optional<std::int64_t>) { return ok_status(); }

}  // namespace corvale::platform
