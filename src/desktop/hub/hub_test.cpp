// The Hub started from a snapshot its applier has already applied: it
// holds what that snapshot left, without applying it again, and later
// pulls continue from it.
#include "desktop/hub/hub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

TEST(Hub, StartsFromAnAppliedSnapshotWithoutApplyingItAgain) {
  std::vector<std::string> applied_texts;
  ApplySnapshot apply = [&](std::string_view text) -> base::Result<HubApplied> {
    applied_texts.emplace_back(text);
    HubApplied a;
    a.instance = "run-1";
    a.revision = 8;
    a.threads = {{3, "three"}};
    return a;
  };
  HubApplied first;
  first.instance = "run-1";
  first.revision = 7;
  first.threads = {{1, "one"}, {2, "two"}};
  first.local_idle = false;
  Hub hub(apply, first, nullptr);

  EXPECT_TRUE(applied_texts.empty());
  EXPECT_EQ(hub.instance(), "run-1");
  EXPECT_EQ(hub.revision(), 7u);
  EXPECT_EQ(hub.threads(), first.threads);
  EXPECT_FALSE(hub.local_idle());

  // A pull made from where the first snapshot left the Hub applies; one
  // made from elsewhere does not.
  auto stale = hub.apply_pulled("later", "run-1", 6);
  ASSERT_TRUE(stale.ok());
  EXPECT_FALSE(stale.value());
  auto pulled = hub.apply_pulled("later", "run-1", 7);
  ASSERT_TRUE(pulled.ok()) << pulled.error().full();
  EXPECT_TRUE(pulled.value());
  EXPECT_EQ(applied_texts, std::vector<std::string>{"later"});
  EXPECT_EQ(hub.revision(), 8u);
  EXPECT_EQ(hub.threads(), (std::vector<ThreadTitle>{{3, "three"}}));
  EXPECT_TRUE(hub.local_idle());
}

}  // namespace
}  // namespace mirvane::desktop
