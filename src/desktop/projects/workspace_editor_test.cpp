/*
 * Checks the editor model as plain values, without widgets: opening a new, a listed and an
 * unlisted workspace, what each saves as, and the emoji table the default icon comes from.
 */
#include "desktop/projects/workspace_editor.h"

#include "desktop/projects/avatars.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(WorkspaceEditor, OpensAndSaves) {
  std::vector<core::Workspace> all;
  WorkspaceEditor fresh = workspace_editor_open(all, std::nullopt);
  EXPECT_EQ(fresh.icon, "⭐");
  EXPECT_STREQ(workspace_editor_save_label(fresh), "Create");
  // A fresh editor has no title yet, so there is nothing to save; blanks alone count the same.
  EXPECT_FALSE(workspace_editor_save(fresh, std::nullopt));
  fresh.title_input = "  \t ";
  EXPECT_FALSE(workspace_editor_save(fresh, std::nullopt));
  fresh.title_input = "  Side project  ";
  auto made = workspace_editor_save(fresh, std::make_pair(std::string("ssh:box"), std::string("Box")));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, "Side project");
  EXPECT_FALSE(made->workspace_id);
  EXPECT_EQ(made->device->first, "ssh:box");

  for (int i = 0; i < 25; ++i) {
    core::Workspace w;
    w.id = "w" + std::to_string(i);
    w.title = "W" + std::to_string(i);
    all.push_back(w);
  }
  // 25 workspaces are one more than the table holds, so the index wraps to 1, the second emoji.
  // The unlisted id below takes the same path.
  EXPECT_EQ(workspace_editor_open(all, std::nullopt).icon, "🔥");
  EXPECT_EQ(workspace_editor_open(all, std::string("gone")).icon, "🔥");

  all[3].icon = "🦄";  // not one of the 24
  WorkspaceEditor edit = workspace_editor_open(all, std::string("w3"));
  EXPECT_EQ(edit.title_input, "W3");
  EXPECT_EQ(edit.icon, "🦄");
  EXPECT_STREQ(workspace_editor_save_label(edit), "Save");
  auto saved = workspace_editor_save(edit, std::make_pair(std::string("ssh:box"), std::string("Box")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->icon, "🦄");
  EXPECT_FALSE(saved->device);  // an update goes to the workspace's own device
  // w4 never had an icon, and opening a listed workspace does not give it a default.
  EXPECT_FALSE(workspace_editor_open(all, std::string("w4")).icon);
}

TEST(WorkspaceEmojis, TheTableInOrder) {
  const auto& e = workspace_emojis();
  EXPECT_EQ(e[0], "\u2B50");
  // The trailing U+FE0F is invisible in most editors but part of the string; the escapes make its
  // loss show up.
  EXPECT_EQ(e[4], "\U0001F5A5\uFE0F");
  EXPECT_EQ(e[8], "\U0001F6E0\uFE0F");
  EXPECT_EQ(e[23], "\U0001F9E0");
}

}  // namespace
}  // namespace mirvane::desktop
