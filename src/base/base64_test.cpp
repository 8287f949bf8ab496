/*
 * Round trips cover all three group remainders and bytes with the high bit set; fixed strings then
 * pin the exact text and the refusals.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirvane::base {
namespace {

TEST(Base64, RoundTripAndRejects) {
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(s)), s);
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  // In "Zm9=" the "9" has value 61, whose low two bits are 01, so the padded group is not
  // canonical.
  for (std::string bad : {"Zm8", "Zm9v!", "Zm8=Zm8=", "Zm9=", "Z===", "Zm 8="}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(Base64Url, RoundTripAndRejectsNonCanonicalText) {
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", std::string("\xfb\xff\xfe", 3), std::string(32, '\x7f')}) {
    EXPECT_EQ(base64url_decode(base64url_encode(s)), s);
  }
  // The bits split into 62, 63 and 60, which gives both URL-safe characters and then "8".
  EXPECT_EQ(base64url_encode(std::string("\xfb\xff", 2)), "-_8");
  // 32 bytes encode to 44 characters with one pad, which is dropped.
  EXPECT_EQ(base64url_encode(std::string(32, '\0')).size(), 43u);
  // Padding, the standard alphabet's two characters, a lone final
  // character, non-zero left-over bits and white space are all refused.
  for (std::string bad : {"Zm8=", "+_8", "-/8", "Z", "Zm9", "Zm-", "Zm 8", "Zm8\n"}) {
    EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace mirvane::base
