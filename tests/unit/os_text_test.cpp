/*
 * Checks the text helpers with tables of input and expected result: UTF-8 validation with and
 * without NUL, trimming, cutting to a number of characters and escaping markup. Bytes are written
 * as escapes so that malformed sequences and invisible characters can be seen in the source. The
 * helpers are independent of each other, and so are the tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/text.hpp"

namespace corvale::os {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  // The cases sit on the edges of the encoding: F4 8F BF BF is the last code point, and F4 90 80
  // 80 is the first sequence past it.
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\x80", false},                                 // lone continuation
      {"\xC0\xAF", false},                             // overlong "/"
      {"\xE0\x80\xAF", false},                         // overlong "/"
      {"\xED\xA0\x80", false},                         // surrogate U+D800
      {"\xF4\x90\x80\x80", false},                     // past U+10FFFF
      {"\xE2\x82", false},                             // cut short
      {"\xE2\x28\xA1", false},                         // bad continuation
      {"\xFF", false},
      {std::string("a\0b", 3), true},  // U+0000: what is read from files and sockets keeps it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(IsNulFreeUtf8, RefusesANulByteAndWhatIsNotUtf8) {
  // Strings holding a NUL are given their length, because a plain literal would end at the NUL and
  // test only the part before it. "a\0b" is valid for is_valid_utf8 but refused here.
  const struct {
    std::string bytes;
    bool taken;
  } cases[] = {
      {"", true},
      {"\xC3\xA9t\xC3\xA9", true},
      {std::string("a\0b", 3), false},
      {std::string("\0", 1), false},
      {std::string("\xC3\xA9\0", 3), false},
      {"\xED\xA0\x80", false},  // surrogate U+D800
      {"\xE2\x82", false},      // cut short
  };
  for (const auto& c : cases) {
    // PrintToString escapes the bytes, so a NUL or a malformed sequence stays readable in a
    // failure message.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_nul_free_utf8(c.bytes), c.taken);
  }
}

// White space of two or three bytes has to be removed whole. U+200A and U+200B differ only in
// their last byte, 8A against 8B, yet only the first is trimmed. A space between other characters
// stays.
TEST(TrimText, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" Ada Lovelace ", "Ada Lovelace"},
      {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},                      // U+0085 U+00A0 .. U+1680
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x"},  // U+2000 U+200A .. U+2028/9
      {"\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x"},              // U+202F .. U+205F U+3000
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is no white space
      {"a b", "a b"},
      {"\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_text(c.text), c.trimmed);
  }
}

// Three characters of 2, 3 and 4 bytes give 9 bytes in the mixed case, and the "z" after them is
// left out. A count past the end returns the whole text.
TEST(TakeLeadingChars, CountsCharactersNotBytes) {
  const struct {
    std::string text;
    std::size_t n;
    std::string taken;
  } cases[] = {
      {"hello", 3, "hel"},
      {"hi", 5, "hi"},
      {"", 2, ""},
      {"abc", 0, ""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 3, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(take_leading_chars(c.text, c.n), c.taken);
  }
}

// Text that is already escaped is escaped again: the "&" of "&amp;" becomes "&amp;" and the rest
// follows, giving "&amp;amp;". It must therefore be applied just once. Quotes, line breaks and
// characters of several bytes pass through unchanged.
TEST(EscapeMarkup, WritesOnlyTheThreeMarkupCharactersAsEntities) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"a < b > c", "a &lt; b &gt; c"},
      {"<b>x</b>.pdf", "&lt;b&gt;x&lt;/b&gt;.pdf"},
      {"&amp;", "&amp;amp;"},
      {"\"quoted\" 'text'\n\xC3\xA9", "\"quoted\" 'text'\n\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escape_markup(c.text), c.escaped);
  }
}

}  // namespace
}  // namespace corvale::os
