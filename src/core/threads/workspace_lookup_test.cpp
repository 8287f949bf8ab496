/*
 * Tests the operations on workspaces: editing a project list, deciding what may be deleted,
 * finding the workspace of a thread, and choosing display names. Most cases pass in small
 * hand-made lists; the SSH server table and the project name table are shared state that the tests
 * fill first.
 */
#include "core/threads/workspace_lookup.h"

#include "core/ssh/servers.h"
#include "core/threads/labels.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

Workspace ws(std::string id, std::optional<std::string> device = std::nullopt) {
  Workspace w;
  w.id = std::move(id);
  w.title = w.id;
  w.device = std::move(device);
  return w;
}

TEST(WorkspaceOps, Projects) {
  auto w = workspace_new("Work", std::nullopt, std::nullopt, std::nullopt);
  // The prefix is followed by a version 7 UUID, hence the fixed 7 that opens the third group.
  EXPECT_TRUE(std::regex_match(w.id, std::regex("ws_[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
  workspace_add_project(w, "/a");
  workspace_add_project(w, "/b");
  workspace_add_project(w, "/c");
  // A trailing slash does not make a different folder: "/a/" matches "/a", which is neither added
  // twice nor moved to the front, where new projects go.
  workspace_add_project(w, "/a/");
  EXPECT_EQ(w.projects, (std::vector<std::filesystem::path>{"/c", "/b", "/a"}));
  w.project_names["/b"] = "B";
  w.project_icons["/b"] = ProjectIcon{ProjectIcon::Kind::Emoji, "x"};
  workspace_remove_project(w, "/b");
  // Removing twice must not list the folder twice in removed_projects. The name and icon go with
  // the first removal.
  workspace_remove_project(w, "/b");
  EXPECT_EQ(w.projects, (std::vector<std::filesystem::path>{"/c", "/a"}));
  EXPECT_TRUE(w.project_names.empty() && w.project_icons.empty());
  EXPECT_EQ(w.removed_projects, (std::vector<std::filesystem::path>{"/b"}));
  // Adding a removed folder again takes it off the removed list and puts it in front.
  workspace_add_project(w, "/b");
  EXPECT_TRUE(w.removed_projects.empty());
  EXPECT_EQ(w.projects.front(), "/b");
  EXPECT_TRUE(workspace_has_project(w, "/c/"));
}

TEST(WorkspaceOps, CanDelete) {
  // These predicates stand in for the SSH server table, so the rules can be tested without filling
  // it.
  auto no_core = [](std::string_view) { return false; };
  auto core = [](std::string_view) { return true; };
  std::vector<Workspace> one{ws("a")};
  // The last remaining workspace cannot be deleted.
  EXPECT_FALSE(workspace_can_delete(one, "a", no_core));
  std::vector<Workspace> two{ws("a"), ws("b")};
  EXPECT_TRUE(workspace_can_delete(two, "a", no_core));
  EXPECT_FALSE(workspace_can_delete(two, "x", no_core));
  std::vector<Workspace> dev{ws("a"), ws("d", "dev1"), ws("s", "ssh:box")};
  // A workspace on a device stays; one on an "ssh:" server may go, but only while the predicate
  // answers false for that server.
  EXPECT_FALSE(workspace_can_delete(dev, "d", no_core));
  EXPECT_TRUE(workspace_can_delete(dev, "s", no_core));
  EXPECT_FALSE(workspace_can_delete(dev, "s", core));
  // The colon is part of the prefix: "ssh" alone does not count.
  EXPECT_FALSE(workspace_is_plain_ssh(ws("x", "ssh"), no_core));
  EXPECT_FALSE(workspace_is_plain_ssh(ws("x", "dev"), no_core));
  // By default the SSH servers' table answers.
  ssh_servers_put("withcore", true);
  ssh_servers_put("plain", false);
  EXPECT_FALSE(workspace_is_plain_ssh(ws("x", "ssh:withcore")));
  EXPECT_TRUE(workspace_is_plain_ssh(ws("x", "ssh:plain")));
  std::vector<Workspace> servers{ws("a"), ws("p", "ssh:plain")};
  EXPECT_TRUE(workspace_can_delete(servers, "p"));
}

TEST(WorkspaceOps, Lookups) {
  std::vector<Workspace> list{ws("l1"), ws("d1", "dev"), ws("l2"), ws("d2", "dev")};
  // With neither machine nor workspace set, the first workspace without a device is taken.
  Thread t;
  EXPECT_EQ(snapshot_thread_workspace(list, t)->id, "l1");
  t.workspace = "l2";
  EXPECT_EQ(snapshot_thread_workspace(list, t)->id, "l2");
  t.machine = "dev";
  // The machine outranks the workspace: "l2" is not on "dev", so the first workspace on that
  // device is used. Once the thread names "d2", which is on it, that one wins.
  EXPECT_EQ(snapshot_thread_workspace(list, t)->id, "d1");
  t.workspace = "d2";
  EXPECT_EQ(snapshot_thread_workspace(list, t)->id, "d2");
  t.machine = "other";
  EXPECT_EQ(snapshot_thread_workspace(list, t), nullptr);
  EXPECT_EQ(snapshot_find_workspace(list, std::nullopt), nullptr);
  EXPECT_EQ(snapshot_find_workspace(list, std::string("d2"))->id, "d2");
  // The second text is preferred, then the third, then the id; texts are trimmed, and blank ones
  // are passed over.
  EXPECT_EQ(cloud_agent_display_name({"id1", "  ", " "}), "id1");
  EXPECT_EQ(cloud_agent_display_name({"id1", " Nice ", "n"}), "Nice");
  EXPECT_EQ(cloud_agent_display_name({"id1", "", " n "}), "n");
}

TEST(WorkspaceOps, ProjectNameTable) {
  auto local = ws("l"), device = ws("d", "dev"), later = ws("l2");
  local.project_names["/src/app"] = "Local";
  device.project_names["/src/app"] = "Device";
  device.project_names["/src/lib"] = "Lib";
  later.project_names["/src/other"] = "Other";
  project_names_refresh({local, device, later});
  // Both workspaces name this folder, and the local one, listed first, wins.
  EXPECT_EQ(project_display_name("/src/app"), "Local");
  EXPECT_EQ(project_display_name("/src/lib/"), "Lib");
  // A folder without a given name shows its last path part.
  EXPECT_EQ(project_display_name("/src/none"), "none");
  // The table outlives the call that fills it, so it is emptied to keep these names out of other
  // tests.
  project_names_refresh({});
}

}  // namespace
}  // namespace mirvane::core
