#include "base/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::base {
namespace {

// The reference vectors of SipHash-2-4 (key 00 01 .. 0f, message 00 01 ..
// of growing length) check the rounds, the tail and the length byte; the
// 1-3 variant shares every line of code but the round counts.
TEST(SipHash, MatchesReferenceVectors) {
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    size_t len;
    uint64_t want;
  } cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},
      {1, 0x74f839c593dc67fdULL},
      {8, 0x93f5f5799a932462ULL},
      {15, 0xa129ca6149be45e5ULL},
  };
  for (const auto& c : cases) {
    std::string msg;
    for (size_t i = 0; i < c.len; ++i) msg.push_back(char(i));
    EXPECT_EQ(siphash(2, 4, k0, k1, msg), c.want) << "length " << c.len;
  }
}

TEST(SipHash, TextHashIsFramedAndStable) {
  std::string with_frame = "abc";
  with_frame.push_back('\xff');
  EXPECT_EQ(siphash13_text("abc"), siphash(1, 3, 0, 0, with_frame));
  EXPECT_NE(siphash13_text("abc"), siphash13_text("abd"));
  EXPECT_NE(siphash13_text(""), siphash13_text(std::string(1, '\xff')));
  // Blocks that straddle the frame byte take the same path as one buffer.
  std::string long_text(23, 'x');
  std::string long_framed = long_text + '\xff';
  EXPECT_EQ(siphash13_text(long_text), siphash(1, 3, 0, 0, long_framed));
}

}  // namespace
}  // namespace mirvane::base
