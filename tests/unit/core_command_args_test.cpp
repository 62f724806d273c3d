/*
 * Tests how one named argument is read out of a command's payload as a C++ type. Each test hands
 * expect_cases() a command, a key and rows of JSON text with the value or the complete error text
 * to expect. The helper turns a row into a payload, calls read_command_arg<T>() and compares the
 * outcome. The functions rejection(), missing() and bytes() build the error texts, so a change of
 * wording in the reader has to be followed there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/core/command_args.hpp"
#include "platform/core/json.hpp"

namespace corvale::platform {
namespace {

// A payload as a page sends it: parsed from JSON text, or raw bytes when the text is absent.
CommandPayload payload(std::optional<std::string_view> json_text) {
  // The contents of the bytes do not matter: each row that uses them expects a rejection for the
  // kind of payload.
  if (!json_text) return std::vector<std::uint8_t>{1, 2, 3};
  std::optional<Json> parsed = parse_json_text(*json_text);
  EXPECT_TRUE(parsed) << *json_text;
  // Text that does not parse has failed the test by now; a null Json lets the helper still return
  // a payload, since ASSERT cannot be used in a function that returns a value.
  return parsed.value_or(Json());
}

// The whole text that rejects the call.
struct Rejected {
  std::string text;
};

// The error text is wrapped in Rejected so that the variant's two types stay distinct when T is
// itself std::string; std::get_if by type needs that.
template <class T>
struct ArgCase {
  std::optional<std::string_view> json;  // none: a bytes payload
  std::variant<T, Rejected> expected;
};

// A failed ASSERT leaves only this helper, so the remaining rows are skipped while the calling
// test carries on.
template <class T>
void expect_cases(std::string_view command, std::string_view key,
                  const std::vector<ArgCase<T>>& cases) {
  for (const ArgCase<T>& c : cases) {
    const std::string name(c.json.value_or("<bytes>"));
    const os::Result<T> got = read_command_arg<T>(payload(c.json), command, key);
    if (const T* value = std::get_if<T>(&c.expected)) {
      ASSERT_TRUE(got.ok()) << name << ": " << got.error();
      EXPECT_EQ(*got, *value) << name;
    } else {
      ASSERT_FALSE(got.ok()) << name;
      EXPECT_EQ(got.error(), std::get<Rejected>(c.expected).text) << name;
    }
  }
}

// The frame around each reason, for example: invalid args `count` for command
// `desktop_set_unread`: invalid type: null, expected u32.
Rejected rejection(std::string_view key, std::string_view command, std::string_view why) {
  return {"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
          "`: " + std::string(why)};
}

Rejected missing(std::string_view key, std::string_view command) {
  return rejection(key, command,
                   "command " + std::string(command) + " missing required key " + std::string(key));
}

Rejected bytes(std::string_view key, std::string_view command) {
  return rejection(key, command,
                   "command " + std::string(command) + " expected a value for key " +
                       std::string(key) + " but the IPC call used a bytes payload");
}

// The limit is 2^32 - 1 = 4294967295. An integer outside the range is an "invalid value", while
// another kind of JSON is an "invalid type". Numbers written with a fraction or exponent are
// refused even if whole, and 1e2 is reported as 100.0. A payload that is not an object counts as
// lacking the key.
TEST(ReadCommandArg, UnsignedCountAcceptsOnlyIntegersInRange) {
  constexpr std::string_view cmd = "desktop_set_unread";
  auto bad = [&](std::string_view why) { return rejection("count", cmd, why); };
  expect_cases<std::uint32_t>(
      cmd, "count",
      {
          {R"({"count": 0})", 0u},
          {R"({"count": 4294967295})", 4294967295u},
          {R"({"count": 3, "other": "ignored"})", 3u},
          {R"({"count": -1})", bad("invalid value: integer `-1`, expected u32")},
          {R"({"count": 4294967296})", bad("invalid value: integer `4294967296`, expected u32")},
          {R"({"count": 1.5})", bad("invalid type: floating point `1.5`, expected u32")},
          {R"({"count": 1.0})", bad("invalid type: floating point `1.0`, expected u32")},
          {R"({"count": 1e2})", bad("invalid type: floating point `100.0`, expected u32")},
          {R"({"count": null})", bad("invalid type: null, expected u32")},
          {R"({"count": "12"})", bad("invalid type: string \"12\", expected u32")},
          {R"({"count": true})", bad("invalid type: boolean `true`, expected u32")},
          {R"({"count": [1]})", bad("invalid type: sequence, expected u32")},
          {R"({})", missing("count", cmd)},
          {R"({"Count": 1})", missing("count", cmd)},
          {R"([1])", missing("count", cmd)},
          {R"(7)", missing("count", cmd)},
          {R"(null)", missing("count", cmd)},
          {std::nullopt, bytes("count", cmd)},
      });
}

// A plain cast to 32 bits would turn -5 into 4294967291 and 5000000000 into 705032704, so the
// range has to be checked on the signed value first.
TEST(ReadCommandArg, UnsignedCountFromSignedJsonValue) {
  // Values built in code rather than parsed are held as signed integers.
  const CommandPayload negative = Json{{"count", std::int64_t{-5}}};
  const CommandPayload large = Json{{"count", std::int64_t{5'000'000'000}}};
  const CommandPayload fits = Json{{"count", std::int64_t{7}}};
  EXPECT_FALSE(read_command_arg<std::uint32_t>(negative, "c", "count").ok());
  EXPECT_FALSE(read_command_arg<std::uint32_t>(large, "c", "count").ok());
  EXPECT_EQ(*read_command_arg<std::uint32_t>(fits, "c", "count"), 7u);
}

// Empty text is a valid value, not a missing one. The escapes, among them a surrogate pair, arrive
// as UTF-8. A payload that is merely the string "title" has no such key.
TEST(ReadCommandArg, TextIsAJsonStringOnly) {
  constexpr std::string_view cmd = "desktop_notify";
  auto bad = [&](std::string_view why) { return rejection("title", cmd, why); };
  expect_cases<std::string>(
      cmd, "title",
      {
          {R"({"title": "Ada: hi"})", std::string("Ada: hi")},
          {R"({"title": ""})", std::string()},
          {R"({"title": "\u00e9\ud83d\ude00"})", std::string("é😀")},
          {R"({"title": null})", bad("invalid type: null, expected a string")},
          {R"({"title": 5})", bad("invalid type: integer `5`, expected a string")},
          {R"({"title": {}})", bad("invalid type: map, expected a string")},
          {R"({"body": "x"})", missing("title", cmd)},
          {R"("title")", missing("title", cmd)},
          {std::nullopt, bytes("title", cmd)},
      });
}

// Only a missing key or null gives an empty optional. A value of the wrong type is still an error,
// and so is a bytes payload.
TEST(ReadCommandArg, OptionalTextTakesMissingAndNullAsNone) {
  constexpr std::string_view cmd = "desktop_notify";
  using Opt = std::optional<std::string>;
  expect_cases<Opt>(cmd, "conversationId",
                    {
                        {R"({"title": "t"})", Opt()},
                        {R"({"conversationId": null})", Opt()},
                        {R"({"conversationId": "c-17"})", Opt("c-17")},
                        {R"({"conversationId": 5})",
                         rejection("conversationId", cmd,
                                   "invalid type: integer `5`, expected a string or null")},
                        {R"({"conversationId": false})",
                         rejection("conversationId", cmd,
                                   "invalid type: boolean `false`, expected a string or null")},
                        {std::nullopt, bytes("conversationId", cmd)},
                    });
}

// Integers are accepted and converted. 18446744073709551615 is 2^64 - 1, which a double cannot
// hold exactly; the expected literal rounds to the same 2^64, so the two compare equal.
TEST(ReadCommandArg, FloatTakesAnyJsonNumber) {
  constexpr std::string_view cmd = "open_module";
  auto bad = [&](std::string_view why) { return rejection("left", cmd, why); };
  expect_cases<double>(
      cmd, "left",
      {
          {R"({"left": 220})", 220.0},
          {R"({"left": 220.5})", 220.5},
          {R"({"left": -3})", -3.0},
          {R"({"left": 18446744073709551615})", 18446744073709551615.0},
          {R"({"left": "220"})", bad("invalid type: string \"220\", expected f64")},
          {R"({"left": null})", bad("invalid type: null, expected f64")},
          {R"({"module": "photos"})", missing("left", cmd)},
          {std::nullopt, bytes("left", cmd)},
      });
}

}  // namespace
}  // namespace corvale::platform
