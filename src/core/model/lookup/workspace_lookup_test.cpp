/*
 * Checks the workspace operations on small hand-built lists, with tables of cases for the bot and
 * task rules. The lists mix workspaces with and without a device, so a look-up that ignored the
 * device would return the wrong id. Most tests pass their own has_core function, which keeps the
 * answers independent of the SSH servers' table. The default overloads and the project-name table
 * use shared state, which those tests fill themselves.
 */
#include "core/model/lookup/workspace_lookup.h"

#include "core/model/ssh_records/servers.h"
#include "core/model/threads/labels.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// The title repeats the id. Leaving out the device makes a workspace of this device.
Workspace ws(std::string id, std::optional<std::string> device = std::nullopt) {
  Workspace w;
  w.id = std::move(id);
  w.title = w.id;
  w.device = std::move(device);
  return w;
}

TEST(WorkspaceOps, Projects) {
  auto w = workspace_new("Work", std::nullopt, std::nullopt, std::nullopt);
  // The 7 that opens the third group is the UUID version digit.
  EXPECT_TRUE(std::regex_match(w.id, std::regex("ws_[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
  workspace_add_project(w, "/a");
  workspace_add_project(w, "/b");
  workspace_add_project(w, "/c");
  // "/a/" is the same folder as "/a", so it neither adds an entry nor moves the old one to the
  // front.
  workspace_add_project(w, "/a/");
  EXPECT_EQ(w.projects, (std::vector<std::filesystem::path>{"/c", "/b", "/a"}));
  w.project_names["/b"] = "B";
  w.project_icons["/b"] = ProjectIcon{ProjectIcon::Kind::Emoji, "x"};
  workspace_remove_project(w, "/b");
  // The second removal finds nothing in the list and must not add a second removed entry.
  workspace_remove_project(w, "/b");
  EXPECT_EQ(w.projects, (std::vector<std::filesystem::path>{"/c", "/a"}));
  EXPECT_TRUE(w.project_names.empty() && w.project_icons.empty());
  EXPECT_EQ(w.removed_projects, (std::vector<std::filesystem::path>{"/b"}));
  // Adding the folder again clears its removed mark and puts it first, not back in its old place.
  workspace_add_project(w, "/b");
  EXPECT_TRUE(w.removed_projects.empty());
  EXPECT_EQ(w.projects.front(), "/b");
  EXPECT_TRUE(workspace_has_project(w, "/c/"));
}

TEST(WorkspaceOps, CanDelete) {
  auto no_core = [](std::string_view) { return false; };
  auto core = [](std::string_view) { return true; };
  std::vector<Workspace> one{ws("a")};
  // The only workspace without a device has to stay.
  EXPECT_FALSE(workspace_can_delete(one, "a", no_core));
  std::vector<Workspace> two{ws("a"), ws("b")};
  EXPECT_TRUE(workspace_can_delete(two, "a", no_core));
  // An unknown id is refused even though the list has workspaces to spare.
  EXPECT_FALSE(workspace_can_delete(two, "x", no_core));
  // Each workspace here is alone on its device, so only the plain SSH rule can allow a deletion:
  // "s" may go without a core and must stay with one.
  std::vector<Workspace> dev{ws("a"), ws("d", "dev1"), ws("s", "ssh:box")};
  EXPECT_FALSE(workspace_can_delete(dev, "d", no_core));
  EXPECT_TRUE(workspace_can_delete(dev, "s", no_core));
  EXPECT_FALSE(workspace_can_delete(dev, "s", core));
  // Neither id has the full "ssh:" prefix, so has_core returning false does not make them plain
  // SSH.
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
  Thread t;
  EXPECT_EQ(snapshot_thread_workspace(list, t)->id, "l1");
  t.workspace = "l2";
  EXPECT_EQ(snapshot_thread_workspace(list, t)->id, "l2");
  t.machine = "dev";
  // The thread still names l2, but that workspace has no device while the thread is now on dev, so
  // dev's first one is used.
  EXPECT_EQ(snapshot_thread_workspace(list, t)->id, "d1");
  t.workspace = "d2";
  EXPECT_EQ(snapshot_thread_workspace(list, t)->id, "d2");
  t.machine = "other";
  // No workspace is on "other", so there is no fallback, although d2 exists.
  EXPECT_EQ(snapshot_thread_workspace(list, t), nullptr);
  EXPECT_EQ(snapshot_find_workspace(list, std::nullopt), nullptr);
  EXPECT_EQ(snapshot_find_workspace(list, std::string("d2"))->id, "d2");
  // The fields are id, display name and name; both names are blank here, which leaves the id.
  EXPECT_EQ(cloud_agent_display_name({"id1", "  ", " "}), "id1");
  EXPECT_EQ(cloud_agent_display_name({"id1", " Nice ", "n"}), "Nice");
  EXPECT_EQ(cloud_agent_display_name({"id1", "", " n "}), "n");
}

TEST(WorkspaceOps, ABotsWorkspaceIsOnItsOwnDevice) {
  std::vector<Workspace> list{ws("l1"), ws("d1", "dev"), ws("l2"), ws("d2", "dev")};
  struct Case {
    std::optional<std::string> device;
    std::optional<std::string> workspace;
    const char* want;
  };
  // Rows pair a device and a workspace id with the expected result. The id d2 without a device
  // gives l1, and l2 on dev gives d1, because each names a workspace on the wrong device.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "l1"}, {std::nullopt, "l2", "l2"}, {std::nullopt, "d2", "l1"},
      {"dev", std::nullopt, "d1"},        {"dev", "d2", "d2"},        {"dev", "l2", "d1"},
      {"other", "l1", nullptr},
  };
  for (const auto& c : cases) {
    Bot b;
    b.device = c.device;
    b.workspace = c.workspace;
    const Workspace* got = workspace_of_bot(list, b);
    SCOPED_TRACE(c.device.value_or("-") + " " + c.workspace.value_or("-"));
    // A null result is compared as the text "none", so a wrong null fails the check instead of
    // being dereferenced.
    EXPECT_EQ(got ? got->id : "none", c.want ? c.want : "none");
  }
}

TEST(WorkspaceOps, TasksConcernTheThreadsTheyTargetOnTheirDevice) {
  const HasCore has_core = [](std::string_view d) { return d == "ssh:core"; };
  auto task = [](std::optional<std::string> device, Target::Kind kind, uint64_t thread = 0,
                 std::string id = {}) {
    ScheduledTask t;
    // Every task has the id "k", which only the started thread refers to, so the other rows depend
    // on the target alone.
    t.id = "k";
    t.device = std::move(device);
    t.target.kind = kind;
    t.target.thread = thread;
    t.target.id = std::move(id);
    return t;
  };
  auto thread = [](uint64_t id, std::optional<std::string> machine) {
    Thread t;
    t.id = id;
    t.machine = std::move(machine);
    return t;
  };
  Thread bot_chat = thread(5, std::nullopt);
  bot_chat.bot = "b";
  // Same bot and id as the bot chat; member_of alone must turn the match off.
  Thread member = bot_chat;
  member.member_of = 9;
  Thread group_chat = thread(6, std::nullopt);
  codec::Value chat = codec::Value::object();
  chat.set("group", codec::Value("g"));
  group_chat.group = Chat{chat};
  // Same group as the group chat; having a bot must turn the match off.
  Thread bot_in_group = group_chat;
  bot_in_group.bot = "b";
  Thread started = thread(7, std::nullopt);
  started.task = "k";
  using K = Target::Kind;
  struct Case {
    const char* name;
    ScheduledTask task;
    Thread thread;
    bool want;
  };
  // The rows cover the device check first, then each target kind, then threads the task started.
  // In "new thread: not by target" both ids are 5 and the result is still false, since that kind
  // compares no thread id. In "started, but elsewhere" the device check fails before the task id
  // is looked at.
  const Case cases[] = {
      {"thread here", task(std::nullopt, K::Thread, 1), thread(1, std::nullopt), true},
      {"another thread", task(std::nullopt, K::Thread, 1), thread(2, std::nullopt), false},
      {"plain SSH thread", task(std::nullopt, K::Thread, 1), thread(1, "ssh:plain"), true},
      {"SSH thread with the service", task(std::nullopt, K::Thread, 1), thread(1, "ssh:core"), false},
      {"peer thread, local task", task(std::nullopt, K::Thread, 1), thread(1, "peer:x"), false},
      {"task of the same device", task("peer:x", K::Thread, 1), thread(1, "peer:x"), true},
      {"task of another device", task("peer:y", K::Thread, 1), thread(1, "peer:x"), false},
      {"device task, local thread", task("peer:x", K::Thread, 1), thread(1, std::nullopt), false},
      {"bot chat", task(std::nullopt, K::Bot, 0, "b"), bot_chat, true},
      {"member thread of the bot", task(std::nullopt, K::Bot, 0, "b"), member, false},
      {"group chat", task(std::nullopt, K::Group, 0, "g"), group_chat, true},
      {"another group", task(std::nullopt, K::Group, 0, "h"), group_chat, false},
      {"a bot's thread in the group", task(std::nullopt, K::Group, 0, "g"), bot_in_group, false},
      {"new thread: not by target", task(std::nullopt, K::NewThread, 5), thread(5, std::nullopt), false},
      {"new thread it started", task(std::nullopt, K::NewThread), started, true},
      {"started, but elsewhere", task("peer:x", K::NewThread), started, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(task_targets_thread(c.task, c.thread, has_core), c.want);
  }
}

TEST(WorkspaceOps, ProjectNameTable) {
  auto local = ws("l"), device = ws("d", "dev"), later = ws("l2");
  local.project_names["/src/app"] = "Local";
  device.project_names["/src/app"] = "Device";
  device.project_names["/src/lib"] = "Lib";
  later.project_names["/src/other"] = "Other";
  // The device workspace comes after the local one that shares "/src/app", so the result must come
  // from the two passes, not from list order.
  project_names_refresh({local, device, later});
  EXPECT_EQ(project_display_name("/src/app"), "Local");
  EXPECT_EQ(project_display_name("/src/lib/"), "Lib");
  // A folder without a custom name shows its last path component.
  EXPECT_EQ(project_display_name("/src/none"), "none");
  // The table is process-wide, so it is emptied for tests that run later in the same process.
  project_names_refresh({});
}

}  // namespace
}  // namespace mirvane::core
