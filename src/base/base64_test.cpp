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
  for (std::string bad : {"Zm8", "Zm9v!", "Zm8=Zm8=", "Zm9=", "Z===", "Zm 8="}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace mirvane::base
