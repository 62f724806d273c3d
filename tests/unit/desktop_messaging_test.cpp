/*
 * Checks the texts that show the unread count and the cut that limits a text's length. The count's
 * cases compare window title and tray tooltip for the same number, and the cut's cases run one
 * function with two limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/unread_texts.hpp"
#include "os/text.hpp"

namespace corvale {
namespace {

// Zero drops the number from both texts, and only 1 takes the singular "message". The last case is
// the largest 32-bit unsigned count, which a signed conversion would turn negative.
TEST(UnreadTexts, TitleAndTooltipForACount) {
  const struct {
    std::uint32_t n;
    const char* title;
    const char* tooltip;
  } cases[] = {
      {0, "Corvale", "Corvale"},
      {1, "Corvale (1)", "Corvale: 1 unread message"},
      {2, "Corvale (2)", "Corvale: 2 unread messages"},
      {1000, "Corvale (1000)", "Corvale: 1000 unread messages"},
      {4294967295u, "Corvale (4294967295)", "Corvale: 4294967295 unread messages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(unread_window_title(c.n), c.title);
    EXPECT_EQ(unread_tray_tooltip(c.n), c.tooltip);
  }
}

// The notification's title keeps 120 characters and its body 300, counted as characters.
TEST(NotificationCuts, KeepWholeCharactersUpToTheLimit) {
  // These 120 characters take 480 bytes, so a limit counted in bytes would keep only 30 of them.
  std::string four_byte;
  for (int i = 0; i < 120; ++i) four_byte += "\xF0\x9F\x98\x80";  // U+1F600
  const struct {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string kept;
  } cases[] = {
      {"121 characters lose the last", std::string(120, 't') + "x", 120, std::string(120, 't')},
      {"120 four-byte characters stay whole", four_byte, 120, four_byte},
      {"one more four-byte character is cut", four_byte + "\xC3\xA9", 120, four_byte},
      {"an empty title stays empty", "", 120, ""},
      {"301 body characters lose the last", std::string(300, 'b') + "y", 300,
       std::string(300, 'b')},
      {"an empty body stays empty", "", 300, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os::take_leading_chars(c.text, c.limit), c.kept);
  }
}

}  // namespace
}  // namespace corvale
