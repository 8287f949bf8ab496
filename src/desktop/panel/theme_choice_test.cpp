#include "desktop/panel/theme_choice.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

core::Workspace workspace(std::string id) {
  core::Workspace w;
  w.id = std::move(id);
  return w;
}

// Choosing a theme in one window: its workspace takes it, every other
// workspace without a theme of its own keeps the old default (shown in a
// window or not), one with its own keeps that, and the choice becomes the
// default.
TEST(ThemeChoice, OtherWorkspacesKeepTheirLookAndTheChoiceBecomesTheDefault) {
  MirrorRecords records;
  records.workspaces = {workspace("shown-here"), workspace("shown-elsewhere"), workspace("in-no-window"),
                        workspace("own")};
  records.prefs.theme = "daylight";
  records.prefs.workspace_themes = {{"own", "meadow"}};
  EXPECT_EQ(shown_workspace_theme(records, std::string("in-no-window")), "daylight");
  EXPECT_EQ(shown_workspace_theme(records, std::string("own")), "meadow");

  choose_workspace_theme(records, std::string("shown-here"), "gruvbox");
  EXPECT_EQ(records.prefs.theme, "gruvbox");
  EXPECT_EQ(shown_workspace_theme(records, std::string("shown-here")), "gruvbox");
  EXPECT_EQ(shown_workspace_theme(records, std::string("shown-elsewhere")), "daylight");
  EXPECT_EQ(shown_workspace_theme(records, std::string("in-no-window")), "daylight");
  EXPECT_EQ(shown_workspace_theme(records, std::string("own")), "meadow");
  // A workspace made later, and a window without one, show the new default.
  EXPECT_EQ(shown_workspace_theme(records, std::string("made-later")), "gruvbox");
  EXPECT_EQ(shown_workspace_theme(records, std::nullopt), "gruvbox");
}

// Without a default the old look is "system"; a window without a
// workspace changes only the default.
TEST(ThemeChoice, WithoutADefaultTheOthersKeepSystem) {
  MirrorRecords records;
  records.workspaces = {workspace("a"), workspace("b")};
  EXPECT_EQ(shown_workspace_theme(records, std::string("a")), "system");
  choose_workspace_theme(records, std::nullopt, "phosphor");
  EXPECT_EQ(records.prefs.theme, "phosphor");
  EXPECT_EQ(shown_workspace_theme(records, std::string("a")), "system");
  EXPECT_EQ(shown_workspace_theme(records, std::string("b")), "system");
}

}  // namespace
}  // namespace mirvane::desktop
