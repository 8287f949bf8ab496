#include "desktop/settings/settings_pages.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace mirvane::desktop {
namespace {

TEST(SettingsPages, NavigationGroupsHoldEveryPageOnceInOrder) {
  const auto groups = settings_nav_groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].heading, "");
  EXPECT_EQ(groups[1].heading, "Multi-device sync");
  std::vector<int> order;
  for (const auto& g : groups)
    for (SettingsPage p : g.pages) order.push_back(static_cast<int>(p));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 9, 10, 11, 7, 6, 8, 4, 5, 3, 2}));
  for (size_t i = 0; i < kSettingsPageCount; ++i) {
    const auto page = static_cast<SettingsPage>(i);
    EXPECT_EQ(settings_page_by_name(settings_page_name(page)), page);
  }
  EXPECT_EQ(settings_page_name(SettingsPage::ScheduledTasks), "Scheduled tasks");
  EXPECT_FALSE(settings_page_by_name("general"));
}

TEST(SettingsPages, FrameOffsetAndHeight) {
  struct Case {
    float h;
    float offset;
    int height;
  };
  for (const Case& c : std::vector<Case>{{1000, 140, 720}, {768, 24, 720}, {720, 24, 672}, {500, 24, 452}, {10, 24, 0}}) {
    EXPECT_FLOAT_EQ(settings_top_offset(c.h), c.offset) << c.h;
    EXPECT_EQ(settings_frame_height(static_cast<int>(c.h)), c.height) << c.h;
  }
}

TEST(SettingsPages, ThemeColumns) {
  struct Case {
    float width, insets, rem;
    int columns;
  };
  for (const Case& c : std::vector<Case>{{1100, 0, 16, 3}, {700, 0, 16, 1}, {900, 0, 16, 2}, {3000, 0, 16, 3},
                                         {200, 0, 16, 1}, {900, 200, 16, 1}, {950, 0, 16, 3}, {950, 0, 20, 2}}) {
    EXPECT_EQ(theme_grid_columns(c.width, c.insets, c.rem), c.columns) << c.width << " " << c.insets;
  }
}

}  // namespace
}  // namespace mirvane::desktop
