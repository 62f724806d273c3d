/*
 * Checks which texts parse_json_text accepts and what it makes of them. One test walks the
 * JSONTestSuite files and compares only acceptance, a table pins nesting depth, duplicate keys and
 * stray bytes, and the last test looks at the kind of number stored. A refused text gives an empty
 * optional.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/json.hpp"
#include "sys_test_support.hpp"

namespace corvale::platform {
namespace {

TEST(ParseJsonText, AgreesWithTheJsonTestSuite) {
  const std::filesystem::path suite =
      CORVALE_SOURCE_DIR "/../shared/testdata/JSONTestSuite/test_parsing";
  // Without the suite's folder the test is skipped, not failed.
  if (!std::filesystem::is_directory(suite)) {
    GTEST_SKIP() << "the JSONTestSuite is not at " << suite;
  }
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    // Files starting "i_" may go either way.
    if (name[0] != 'y' && name[0] != 'n') continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(parse_json_text(testing::read_text(entry.path())).has_value(), name[0] == 'y');
    ++checked;
  }
  // A folder with no "y" or "n" files would otherwise pass without checking anything.
  EXPECT_GT(checked, 0);
}

std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "null" + std::string(depth, '}');
}

// Nesting of 127 is accepted and 128 refused, for arrays and objects alike. The last of two equal
// keys wins. Texts with a zero byte pass their length, since a bare literal would end at that
// byte.
TEST(ParseJsonText, EdgesOfItsOwnRules) {
  const struct {
    std::string text;
    std::optional<Json> expected;
  } cases[] = {
      {std::string(127, '[') + std::string(127, ']'),
       Json::parse(std::string(127, '[') + std::string(127, ']'))},
      {std::string(128, '[') + std::string(128, ']'), std::nullopt},
      {nested_objects(127), Json::parse(nested_objects(127))},
      {nested_objects(128), std::nullopt},
      {R"({"a":1,"b":2,"a":3})", Json{{"a", 3}, {"b", 2}}},
      {" \t\r\n7 \t\r\n", Json(7)},
      {std::string("[1]\0[2]", 7), std::nullopt},
      {std::string("\"a\0b\"", 5), std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"", std::nullopt},
      {"\f1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_json_text(c.text), c.expected);
  }
}

TEST(ParseJsonText, KeepsUnsignedIntegersApartFromOtherNumbers) {
  // This is 2^64 - 1, the largest value 64 unsigned bits hold; the first text below is one more.
  EXPECT_TRUE(parse_json_text("18446744073709551615")->is_number_unsigned());
  for (const char* other : {"18446744073709551616", "-1", "-0", "12.0", "1e3"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(parse_json_text(other)->is_number_unsigned());
  }
}

}  // namespace
}  // namespace corvale::platform
