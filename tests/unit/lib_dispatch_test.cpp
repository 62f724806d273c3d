#include <gtest/gtest.h>

#include <string>

#include "lib/command_dispatcher.hpp"

namespace corvale {
namespace {

// Names that are none of the shell's seven commands are left to the platform, unanswered.
TEST(CommandDispatcher, HandlesOnlyItsExactNames) {
  for (const char* name : {"Open_module", "open_module ", " desktop_notify", "DESKTOP_SET_UNREAD",
                           "desktop_set_unreadx", "open", "agent", "", "event.listen",
                           "opener.open_url", "no_such_command"}) {
    SCOPED_TRACE(name);
    bool answered = false;
    platform::CommandCall call;
    call.name = name;
    call.responder = platform::Responder([&answered](bool, std::string) { answered = true; });
    EXPECT_FALSE(command_dispatcher(std::move(call)));
    EXPECT_FALSE(answered);
  }
}

}  // namespace
}  // namespace corvale
