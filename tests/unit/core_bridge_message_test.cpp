/*
 * Tests how a page's message becomes a BridgeRequest or an error. A message has three parts
 * divided by line feeds: a stamp with the run's key and the page's href, a head with the command,
 * and the arguments. decode_bridge_message() works through size, stamp, key, head, access and
 * arguments in that order, and the first check that fails decides the error. The helpers put such
 * texts together and decode them against a small table that grants a single command.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/bridge_message.hpp"

namespace corvale::platform {
namespace {

const std::string key = "run-key-0123456789";
const std::string local_page = "corvale://localhost/index.html";

// "open" for the web view "main" on local pages only.
const AccessTables& tables() {
  static const AccessTables built = [] {
    AccessTables t;
    t.allowed["open"] = {CommandGrant{LocalOrigin{}, {}, {compile_label_pattern("main")}, {}}};
    return t;
  }();
  return built;
}

// dump() without an indent writes one line and escapes line feeds inside text, so the stamp cannot
// end early at a line feed of its own.
std::string stamp(const std::string& run_key = key, const std::string& href = local_page) {
  return Json{{"key", run_key}, {"href", href}}.dump();
}

// No line feed follows the body. An empty body therefore still leaves both separators in place,
// and the message fails for its arguments, not for a lost part.
std::string message(const std::string& stamp_part, const std::string& head,
                    const std::string& body) {
  return stamp_part + "\n" + head + "\n" + body;
}

os::Result<BridgeRequest> decode(const std::string& text, std::string_view label = "main") {
  return decode_bridge_message(text, BridgeCaller{key, tables(), label, "main"});
}

const std::string refused = "Command nope not allowed by ACL";
const std::string refused_open = "Command open not allowed by ACL";
const std::string invalid(invalid_bridge_message);

// The view passed in is moved past the line feed, hence the copy named rest. The line feed belongs
// to neither side, a carriage return stays in the part, and without a line feed the view is left
// as it was.
TEST(TakeBridgeMessagePart, EndsAtTheFirstLineFeedAndLeavesTheRest) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> part;
    std::string_view rest;
  } cases[] = {
      {"a\nb\nc", "a", "b\nc"}, {"\n", "", ""},
      {"a\r\nb", "a\r", "b"},   {"abc", std::nullopt, "abc"},  // no whole part: nothing is taken
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::string_view rest = c.text;
    EXPECT_EQ(take_bridge_message_part(rest), c.part);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(DecodeBridgeMessage, RefusesInTheOrderOfItsChecks) {
  struct Case {
    const char* name;
    std::string message;
    std::string error;
    std::string_view label = "main";
  };
  const std::string open = R"({"cmd":"open"})";
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Each row breaks one check, and some break a later one as well to show which comes first: an
  // unknown command with unreadable arguments reports the refusal, not the invalid message. The
  // first wrong key has the right length and differs only in its last character. A key and href in
  // the head change nothing, as access goes by the stamp's href.
  const std::vector<Case> cases = {
      // The stamp: one JSON object with the key and the href, ended by a line feed.
      {"no line feed at all", stamp(), invalid},
      {"stamp not JSON", message("{key", open, "{}"), invalid},
      {"stamp without href", message(R"({"key":"run-key-0123456789"})", open, "{}"), invalid},
      {"key not text", message(R"({"key":1,"href":"x"})", open, "{}"), invalid},
      {"another key", message(stamp("run-key-0123456780"), open, "{}"),
       "the call does not carry this run's key"},
      {"a shorter key", message(stamp("run-key"), open, "{}"),
       "the call does not carry this run's key"},
      // The head: the command, ended by a line feed.
      {"no head", stamp() + "\n" + open, invalid},
      {"no command", message(stamp(), "{}", "{}"), invalid},
      {"command not text", message(stamp(), R"({"cmd":42})", "{}"), invalid},
      {"a page's own stamp as head",
       message(stamp(), stamp("made-up", local_page), R"({"cmd":"open"})"), invalid},
      // Access is decided before the arguments are read, whatever they hold.
      {"refused command", message(stamp(), R"({"cmd":"nope"})", "{}"), refused},
      {"refused, arguments unreadable", message(stamp(), R"({"cmd":"nope"})", "[1,"), refused},
      {"refused, nested too deep", message(stamp(), R"({"cmd":"nope"})", deep), refused},
      {"remote href", message(stamp(key, "https://evil.example/"), open, "{}"), refused_open},
      {"another label", message(stamp(), open, "{}"), refused_open, "module-viewer"},
      {"head's href is not the stamp",
       message(stamp(key, "https://evil.example/"),
               R"({"cmd":"open","key":"run-key-0123456789","href":"corvale://localhost/"})", "{}"),
       refused_open},
      // Admitted calls whose arguments cannot be read.
      {"arguments unreadable", message(stamp(), open, "[1,"), invalid},
      {"arguments nested too deep", message(stamp(), open, deep), invalid},
      {"two values as arguments", message(stamp(), open, "{}\n{}"), invalid},
      {"no arguments", message(stamp(), open, ""), invalid},
      {"bytes above 255", message(stamp(), R"({"cmd":"open","bytes":true})", "[1,256]"), invalid},
      {"bytes negative", message(stamp(), R"({"cmd":"open","bytes":true})", "[-1]"), invalid},
      {"bytes not an array", message(stamp(), R"({"cmd":"open","bytes":true})", "{}"), invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::Result<BridgeRequest> request = decode(c.message, c.label);
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error(), c.error);
  }
}

// The payload is a byte vector only if the head says "bytes": true; any other value, such as 1,
// leaves it as Json even when the array would fit into bytes.
TEST(DecodeBridgeMessage, ReadsAdmittedCalls) {
  os::Result<BridgeRequest> args =
      decode(message(stamp(), R"({"cmd":"open"})", R"({"a":[1,"b"]})"));
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(args->command, "open");
  EXPECT_EQ(std::get<Json>(args->payload), Json::parse(R"({"a":[1,"b"]})"));

  // Whitespace around the parts is JSON's own; "bytes" other than true means JSON arguments.
  os::Result<BridgeRequest> spaced =
      decode(message(stamp(), R"( {"cmd":"open","bytes":1} )", " [0, 255] "));
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  EXPECT_EQ(std::get<Json>(spaced->payload), Json::parse("[0,255]"));

  os::Result<BridgeRequest> bytes =
      decode(message(stamp(), R"({"cmd":"open","bytes":true})", "[0,1,255]"));
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->payload),
            (std::vector<std::uint8_t>{0, 1, 255}));
}

TEST(DecodeBridgeMessage, SizeBoundComesFirst) {
  EXPECT_EQ(bridge_message_too_large(), "bridge message larger than 4194304 bytes");
  // A text argument that fills the message exactly to the bound is read.
  const std::string front = message(stamp(), R"({"cmd":"open"})", R"({"t":")");
  // The 2 leaves room for the closing quote and brace, so that front, filler and these two
  // characters come to exactly the maximum.
  const std::string filler(max_bridge_message_bytes - front.size() - 2, 'x');
  const std::string at_bound = front + filler + "\"}";
  ASSERT_EQ(at_bound.size(), max_bridge_message_bytes);
  os::Result<BridgeRequest> read = decode(at_bound);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(std::get<Json>(read->payload)["t"].get_ref<const std::string&>().size(), filler.size());

  // One byte more is refused before the key, the access or anything else is looked at.
  const std::string refused_front = message(stamp("other"), R"({"cmd":"nope"})", "");
  // The first text differs from the accepted one by a single "x". The second has a wrong key and
  // an unknown command, the third an empty stamp, and the label has no grant. Each of these would
  // give another error if the size were not checked first.
  for (const std::string& over :
       {front + filler + "x\"}",
        refused_front + std::string(max_bridge_message_bytes + 1 - refused_front.size(), 'x'),
        std::string(max_bridge_message_bytes + 1, '\n')}) {
    ASSERT_EQ(over.size(), max_bridge_message_bytes + 1);
    os::Result<BridgeRequest> request = decode(over, "module-viewer");
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error(), bridge_message_too_large());
  }
}

}  // namespace
}  // namespace corvale::platform
