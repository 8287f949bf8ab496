/*
 * Checks the reach lookup and the connected flag against one table of cases, then shows the effect
 * of a lost device on a panel's sidebar activity.
 */
#include "desktop/panel/device_reach.h"

#include "desktop/panel/panel_fixture.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using core::Reach;

TEST(ActiveDeviceReach, OnlyAnotherDeviceNotConnectedTurnsTheDotsOff) {
  std::vector<core::Workspace> workspaces(2);
  workspaces[0].id = "here";
  workspaces[1].id = "there";
  workspaces[1].device = "dev-b";
  // shown is empty when no other device is involved: no workspace, a local one or an unknown id.
  // The last case leaves "dev-b" out of the map and expects Unavailable.
  struct Case {
    std::optional<std::string> workspace;
    std::map<std::string, Reach> reach;
    std::optional<Reach> shown;
    bool connected;
  } cases[] = {
      {std::nullopt, {}, std::nullopt, true},
      {"here", {{"dev-b", Reach::Unavailable}}, std::nullopt, true},
      {"gone", {}, std::nullopt, true},
      {"there", {{"dev-b", Reach::Connected}}, Reach::Connected, true},
      {"there", {{"dev-b", Reach::Connecting}}, Reach::Connecting, false},
      {"there", {{"dev-b", Reach::Outdated}}, Reach::Outdated, false},
      {"there", {}, Reach::Unavailable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workspace.value_or("-"));
    auto r = active_device_reach(workspaces, c.workspace, c.reach);
    // Compares the reach alone, so a missing result and a wrong reach both fail; the device id is
    // checked separately below.
    EXPECT_EQ(r ? std::optional<Reach>(r->second) : std::nullopt, c.shown);
    if (r) {
      EXPECT_EQ(r->first, "dev-b");
    }
    EXPECT_EQ(active_device_connected(workspaces, c.workspace, c.reach), c.connected);
  }

  // A panel on a device not reached shows no activity.
  testing::PanelFixture f;
  f.add_workspace("ws");
  f.add_thread(1, "/p");
  // The unread mark stays in the state to the end, so the second check depends on the connection
  // flag alone.
  f.state.unread.insert(1);
  f.panel.set_workspace("ws", std::nullopt);
  EXPECT_TRUE(f.panel.sidebar_section_activity(SidebarSection::Projects).unread);
  f.panel.set_device_connected(false);
  EXPECT_FALSE(f.panel.sidebar_section_activity(SidebarSection::Projects).unread);
}

}  // namespace
}  // namespace mirvane::desktop
