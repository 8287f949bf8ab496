/*
 * Creates and edits projects through a panel and checks the workspace, the preferences, the
 * requests sent out and the workspaces pushed to a device. One test works on this computer, where
 * a new project becomes the open folder; the other on an SSH device, where it is pushed instead.
 * Both end by refreshing the project names with an empty list, since those are looked up by path
 * alone and would otherwise outlast the fixture.
 */
#include "desktop/panel/panel_fixture.h"

#include "core/model/threads/labels.h"
#include "core/model/lookup/workspace_lookup.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// The callbacks hold `this`, so a fixture must stay where it was built. Pushed workspaces are kept
// as copies, each showing the state at the time of its push.
struct ProjectFixture : testing::PanelFixture {
  ProjectFixture() {
    add_workspace("ws");
    panel.set_workspace("ws", std::nullopt);
    panel.requests.connect([this](const AgentPanelRequest& r) { requests.push_back(r); });
    panel.push_workspace = [this](const core::Workspace& w) { pushed.push_back(w); };
  }
  core::Workspace& ws() { return state.store.workspaces.front(); }
  std::vector<AgentPanelRequest> requests;
  std::vector<core::Workspace> pushed;
};

TEST(ProjectOps, ANewProjectGoesFirstKeepsOnlyAnOwnNameAndBecomesTheFolder) {
  ProjectFixture f;
  f.ws().projects = {"/src/old"};
  f.panel.set_sidebar_tab(SidebarSection::Chats);

  ASSERT_TRUE(f.panel.create_project("api", "/src/api", std::nullopt).ok());
  EXPECT_EQ(f.ws().projects, (std::vector<fs::path>{"/src/api", "/src/old"}));
  // "api" is what the folder is called anyway, so no name is stored.
  EXPECT_TRUE(f.ws().project_names.empty());
  EXPECT_EQ(f.state.store.prefs.projects.front(), fs::path("/src/api"));
  EXPECT_EQ(f.panel.effective_sidebar_tab(), SidebarSection::Projects);
  EXPECT_EQ(f.panel.folder(), fs::path("/src/api"));
  ASSERT_EQ(f.requests.size(), 1u);
  EXPECT_EQ(f.requests[0].kind, AgentPanelRequestKind::SetProject);
  // The workspace belongs to no device, so there is nowhere to push it.
  EXPECT_TRUE(f.pushed.empty());
  EXPECT_GT(f.saves, 0);

  ASSERT_TRUE(f.panel.create_project("Site", "/src/web", std::nullopt).ok());
  EXPECT_EQ(f.ws().project_names.at("/src/web"), "Site");
  EXPECT_EQ(core::project_display_name("/src/web"), "Site");

  // An edit sets or removes the icon and renames; the folder's own name
  // drops the stored one.
  core::ProjectIcon bulb{core::ProjectIcon::Kind::Emoji, "\U0001F4A1"};
  // The trailing slash is deliberate: the name stored under "/src/web" must be replaced, not
  // joined by a second entry.
  f.panel.save_project("/src/web/", "Web", bulb);
  EXPECT_EQ(f.ws().project_icons.at("/src/web/"), bulb);
  EXPECT_EQ(f.ws().project_icons.size(), 1u);
  EXPECT_EQ(f.ws().project_names.size(), 1u);
  // No icon and the folder's own name: both entries go, although they were stored under the
  // spelling with the slash.
  f.panel.save_project("/src/web", "web", std::nullopt);
  EXPECT_TRUE(f.ws().project_icons.empty());
  EXPECT_TRUE(f.ws().project_names.empty());
  core::project_names_refresh({});
}

TEST(ProjectOps, AnotherDevicesProjectIsSentThereAndAStaleDeviceChangesNothing) {
  ProjectFixture f;
  f.ws().device = "ssh:b";
  f.panel.set_workspace("ws", "ssh:b");
  const fs::path local_before = f.panel.folder().value_or("");

  // The window works on "ssh:b" while the call names no device, so the two differ and the project
  // is refused.
  auto refused = f.panel.create_project("x", "/home/u/x", std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "The project was not created: this window now works on another device.");
  EXPECT_TRUE(f.ws().projects.empty());
  EXPECT_TRUE(f.pushed.empty());

  ASSERT_TRUE(f.panel.create_project("Box", "/home/u/-x", std::string("ssh:b")).ok());
  EXPECT_EQ(f.ws().projects, std::vector<fs::path>{"/home/u/-x"});
  EXPECT_EQ(f.state.store.prefs.remote_dirs.at("ssh:b"), fs::path("/home/u/-x"));
  // A folder on another device stays out of this computer's project list, and no request to open
  // it is sent.
  EXPECT_TRUE(f.state.store.prefs.projects.empty());
  EXPECT_TRUE(f.requests.empty());
  ASSERT_EQ(f.pushed.size(), 1u);
  // The pushed copy already holds the name, so the push came after the store was changed.
  EXPECT_EQ(f.pushed[0].project_names.at("/home/u/-x"), "Box");

  f.panel.save_project("/home/u/-x", "Box", core::ProjectIcon{core::ProjectIcon::Kind::Png, "AAAA"});
  ASSERT_EQ(f.pushed.size(), 2u);
  EXPECT_EQ(f.pushed[1].project_icons.at("/home/u/-x").kind, core::ProjectIcon::Kind::Png);
  core::project_names_refresh({});
}

}  // namespace
}  // namespace mirvane::desktop
