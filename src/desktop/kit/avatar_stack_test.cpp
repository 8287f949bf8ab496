/*
 * Checks the stack's circle geometry, the workspace avatar's text rules and the widgets built on
 * both. The two plain functions are run against tables of worked values. Widgets are built only
 * after offscreen_app() has been called, and are then judged by their sizes, child widgets and
 * reported state.
 */
#include "desktop/kit/avatar_stack.h"

#include "desktop/kit/avatar.h"
#include "desktop/kit/kit_test_app.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace mirvane::desktop {
namespace {

TEST(AvatarStack, CirclesStepAcrossTheBoxOddOnesLowered) {
  struct Case {
    // With 48 px and two circles the side is 0.72 x 48 = 34.56, and the 13.44 left over is the
    // step. With 36 px and three, the 10.08 left over is split into two steps of 5.04.
    size_t count;
    double size;
    std::vector<StackCircle> circles;
  } cases[] = {
      {0, 22, {}},
      {1, 22, {{0, 0, 22}}},
      {2, 48, {{0, 0, 34.56}, {13.44, 13.44, 34.56}}},
      {3, 36, {{0, 0, 25.92}, {5.04, 10.08, 25.92}, {10.08, 0, 25.92}}},
  };
  for (const auto& c : cases) {
    const std::vector<StackCircle> got = avatar_stack_circles(c.count, c.size);
    ASSERT_EQ(got.size(), c.circles.size()) << c.count;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].left, c.circles[i].left, 1e-9) << c.count << " #" << i;
      EXPECT_NEAR(got[i].top, c.circles[i].top, 1e-9) << c.count << " #" << i;
      EXPECT_NEAR(got[i].side, c.circles[i].side, 1e-9) << c.count << " #" << i;
    }
  }
}

TEST(AvatarStack, ShowsTheFirstThreeMembersOrTheGroupAvatar) {
  testing::offscreen_app();
  KitContext kit;
  std::vector<StackMember> four = {{"A", "a"}, {"mascot:fox:sky", "b"}, {"C", "c"}, {"D", "d"}};
  AvatarStackWidget stack(kit, four, 36, false);
  EXPECT_EQ(stack.shown(), 3u);
  EXPECT_EQ(stack.size(), QSize(36, 36));
  // Only direct children are searched, so nothing nested inside a ring can add to the count.
  const auto rings = stack.findChildren<QWidget*>(QRegularExpression("^avatar-stack-"), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(rings.size(), 3);
  // Each avatar lies 1 px inside its ring; the middle ring is lowered.
  EXPECT_EQ(rings[1]->geometry(), QRect(5, 10, 26, 26));
  // The ring is the circle (5.04, 10.08, 25.92) in whole pixels; 26 less 1 px on both sides leaves
  // 24.
  auto* inner = rings[1]->findChild<AvatarWidget*>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->geometry(), QRect(1, 1, 24, 24));

  AvatarStackWidget none(kit, {}, 22, false);
  EXPECT_EQ(none.shown(), 0u);
  auto* group = none.findChild<AvatarWidget*>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->size(), QSize(22, 22));
  EXPECT_FALSE(group->is_mascot());
}

TEST(WorkspaceAvatar, IconElseTheTitlesInitial) {
  // An empty icon counts as none. Upper-casing may lengthen the initial (U+00DF gives "SS"), and
  // the ideographic space U+3000 is trimmed like a blank.
  struct Case {
    std::optional<std::string> icon;
    std::string title;
    WorkspaceAvatarText shown;
  } cases[] = {
      {"\U0001F680", "Rockets", {"\U0001F680", false}},
      {"\U0001F5A5\uFE0F", "Desk", {"\U0001F5A5\uFE0F", false}},
      {"", "beta", {"B", true}},
      {std::nullopt, "  \u00e9clair", {"\u00c9", true}},
      {std::nullopt, "stra\u00dfe", {"S", true}},
      {std::nullopt, "\u00dfig", {"SS", true}},
      {std::nullopt, "\U0001F600 fun", {"\U0001F600", true}},
      {std::nullopt, "", {"?", true}},
      {std::nullopt, " \u3000\t", {"?", true}},
  };
  for (const auto& c : cases) {
    const WorkspaceAvatarText got = workspace_avatar_text(c.icon, c.title);
    EXPECT_EQ(got.text, c.shown.text) << c.title;
    EXPECT_EQ(got.initial, c.shown.initial) << c.title;
  }
  testing::offscreen_app();
  WorkspaceAvatar avatar(std::nullopt, "work", 18, Qt::gray);
  EXPECT_EQ(avatar.size(), QSize(18, 18));
  EXPECT_EQ(avatar.shown().text, "W");
  avatar.set_workspace("\U0001F680", "work");
  EXPECT_EQ(avatar.shown().text, "\U0001F680");
  // grab() paints the widget without showing it.
  EXPECT_FALSE(avatar.grab().isNull());
}

}  // namespace
}  // namespace mirvane::desktop
