// The URI opener passes only web and file addresses, whole, to its driver.
#include <gtest/gtest.h>

#include "platform/open_uri.h"

TEST(OpenUri, OnlyPlainWebAndFileAddressesPass) {
  // The headless record is cleared first so that the final comparison sees only the URIs passed in
  // this test.
  platform::ClearHeadlessOpenedUris();
  struct Case {
    const char* uri;
    bool passed;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c;d", true},
      {"http://example.org/", true},
      {"file:///tmp/x", true},
      {"javascript:alert(1)", false},
      {"https://example.org/\n--arg", false},
      {"", false},
      {nullptr, false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // A null URI is printed as "(null)" because streaming a null char pointer is undefined.
    EXPECT_EQ(platform::OpenUri(c.uri), c.passed) << (c.uri != nullptr ? c.uri : "(null)");
    // Passing cases must appear in the record whole and in input order.
    if (c.passed) expected.emplace_back(c.uri);
  }
  EXPECT_EQ(platform::HeadlessOpenedUris(), expected);
}
