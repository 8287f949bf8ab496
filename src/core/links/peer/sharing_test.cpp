#include "core/links/peer/sharing.h"

#include <gtest/gtest.h>

namespace mirvane::core::peer {
namespace {

// The two stored settings read as one state, and each state stored back:
// a state written and read again is itself.
TEST(Sharing, ReadFromTheStoredSettings) {
  struct Case {
    int share;
    bool strict;
    Sharing want;
  } cases[] = {
      {0, false, Sharing::off},    {0, true, Sharing::off},     {1, false, Sharing::on},
      {1, true, Sharing::strict},  {2, false, Sharing::strict}, {2, true, Sharing::strict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.share) + (c.strict ? " strict" : ""));
    EXPECT_EQ(sharing_of(c.share, c.strict), c.want);
  }
  for (Sharing s : {Sharing::off, Sharing::strict, Sharing::on}) {
    const SharingSettings stored = sharing_settings(s);
    EXPECT_EQ(sharing_of(stored.share_mode, stored.strict), s);
    EXPECT_EQ(sharing_from_word(sharing_word(s)), s);
  }
  // Strict is kept without the strict flag, which the last unpairing clears.
  EXPECT_EQ(sharing_settings(Sharing::strict).share_mode, 2);
  EXPECT_FALSE(sharing_from_word("On"));
  EXPECT_FALSE(sharing_from_word(""));
  EXPECT_TRUE(paired_devices_served(Sharing::strict));
  EXPECT_FALSE(paired_devices_served(Sharing::off));
  EXPECT_FALSE(account_devices_served(Sharing::strict));
  EXPECT_TRUE(account_devices_served(Sharing::on));
}

}  // namespace
}  // namespace mirvane::core::peer
