#include <gtest/gtest.h>

#include <string>

#include "platform/core/url.hpp"

namespace corvale::platform {
namespace {

// A start URL is parsed before it is loaded; what the parser refuses reaches the page as the
// parser's own text.
TEST(ParseUrl, GivesTheUrlOrTheParsersErrorText) {
  const struct {
    std::string text;
    bool ok;
    std::string answer;
  } cases[] = {
      {"https://photos.corvale.example/", true, "https://photos.corvale.example/"},
      {"https://127.0.0.1:28441/", true, "https://127.0.0.1:28441/"},
      {"https://[::1]:8443/", true, "https://[::1]:8443/"},
      {"https://[::1/", false, "Invalid IPv6 address ‘[::1’ in URI"},
      {"https://photos.example:99999/", false, "Port ‘99999’ in URI is out of range"},
      {"https://photos.example:x/", false, "Could not parse port ‘x’ in URI"},
      {"https://ph%zzotos.example/", false, "Invalid %-encoding in URI"},
      {"photos.corvale.example/", false, "URI is not absolute, and no base URI was provided"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const os::Result<std::string> url = parse_url(c.text);
    ASSERT_EQ(url.ok(), c.ok);
    EXPECT_EQ(c.ok ? *url : url.error(), c.answer);
  }
}

}  // namespace
}  // namespace corvale::platform
