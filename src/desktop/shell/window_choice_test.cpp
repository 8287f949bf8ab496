// Which workspaces the start-up opens windows for, which one a new window
// takes, and the folder a window starts in, against folders on disk.
#include "desktop/shell/window_choice.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// The id doubles as the title, and the fields not set here keep their defaults; cases that need a
// device or removed projects add them afterwards.
core::Workspace workspace(std::string id, std::vector<fs::path> projects = {}) {
  core::Workspace w;
  w.id = std::move(id);
  w.title = w.id;
  w.projects = std::move(projects);
  return w;
}

TEST(WindowChoice, RememberedWindowsThatStillExist) {
  MirrorState state;
  state.store.workspaces = {workspace("a"), workspace("b"), workspace("c")};
  state.store.prefs.windows = {"b", "gone", "a"};
  // The order comes from the preference, not from the workspace list: "b" stays ahead of "a", and
  // "gone" drops out.
  EXPECT_EQ(workspaces_for_pref_ids(state), (std::vector<std::string>{"b", "a"}));
  state.store.prefs.windows.clear();
  EXPECT_TRUE(workspaces_for_pref_ids(state).empty());
}

TEST(WindowChoice, NextWorkspaceNoWindowShows) {
  MirrorState state;
  state.store.workspaces = {workspace("a"), workspace("b"), workspace("c")};
  // The active workspace is not the first in the list, so a pick of "b" shows that the preference
  // goes before list order.
  state.store.prefs.active_workspace = "b";
  struct Case {
    std::vector<std::string> shown;
    std::optional<std::string> pick;
  } cases[] = {
      {{}, "b"},
      {{"b"}, "a"},
      {{"b", "a"}, "c"},
      {{"a", "b", "c"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases have 0, 1, 2 and 3 shown ids, so the size alone tells which one failed.
    SCOPED_TRACE(c.shown.size());
    EXPECT_EQ(pick_unshown_workspace(state, c.shown), c.pick);
  }
  // An active workspace that no longer exists is passed over.
  state.store.prefs.active_workspace = "gone";
  // "gone" is not among the shown ids either, so only the lookup in the workspace list can reject
  // it; list order then gives "a".
  EXPECT_EQ(pick_unshown_workspace(state, {}), "a");
}

TEST(WindowChoice, TheWorkspaceOfANewWindow) {
  MirrorState state;
  state.store.workspaces = {workspace("a"), workspace("b")};
  // With "b" second in the list, the last case can tell the fallback to the active workspace from
  // a fallback to the first one.
  state.store.prefs.active_workspace = "b";
  struct Case {
    std::optional<std::string> requested;
    std::vector<std::string> shown;
    std::optional<std::string> want;
  } cases[] = {
      {"a", {"a"}, "a"},        // asked for: shown twice
      {std::nullopt, {}, "b"},  // the active one
      {std::nullopt, {"b"}, "a"},
      {"gone", {"b"}, "a"},  // an unknown id counts as none
      {std::nullopt, {"a", "b"}, "b"},  // all shown: the active one after all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested.value_or("none") + " " + std::to_string(c.shown.size()));
    // For "gone" with "b" shown, the lookup fails, the active "b" is already shown, and the list
    // gives "a".
    EXPECT_EQ(window_workspace(state, c.requested, c.shown), c.want);
  }
}

TEST(WindowChoice, InitialFolder) {
  testing::TempDir dir;
  // Most cases use d as the last project; p1, p2 and p3 serve as workspace projects.
  const fs::path d = dir.path() / "d", p1 = dir.path() / "p1", p2 = dir.path() / "p2",
                 p3 = dir.path() / "p3";
  fs::create_directories(d);
  fs::create_directories(p2);
  fs::create_directories(p3);
  // p1 is missing on disk.
  auto w_of = [](std::vector<fs::path> projects) {
    core::Workspace w = workspace("w", std::move(projects));
    return w;
  };
  // d exists on disk, so only its place among the removed projects can rule it out; the missing p1
  // is then skipped and p2 is the answer.
  core::Workspace removed = w_of({p1, p2});
  removed.removed_projects = {d};
  // p2 and d both exist here, so an empty answer for this workspace must come from its device.
  core::Workspace remote = w_of({p2});
  remote.device = "other";
  // The workspace and the id are separate fields, so that a case can pass an id such as "x" that
  // matches no workspace.
  struct Case {
    const char* name;
    std::optional<fs::path> last;
    std::optional<core::Workspace> w;
    std::optional<std::string> id;
    std::optional<fs::path> start;
  } cases[] = {
      {"the workspace's first existing project", d, w_of({p1, p2}), "w", p2},
      {"no project exists: the last project", d, w_of({p1}), "w", d},
      {"the last project is one of the workspace's", d, w_of({p2, d}), "w", d},
      {"removed from the workspace", d, removed, "w", p2},
      {"another device's workspace", d, remote, "w", std::nullopt},
      {"another device's workspace, no last project", std::nullopt, remote, "w", std::nullopt},
      {"no projects", d, w_of({}), "w", d},
      {"no workspace id", d, w_of({p2}), std::nullopt, d},
      {"an id that names no workspace", d, w_of({p2}), "x", d},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"the last project is missing", p1, w_of({p3, p2}), "w", p3},
      {"nothing usable", p1, w_of({p1}), "w", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each case keeps workspaces and the last project from carrying over.
    MirrorState state;
    state.store.prefs.last_project = c.last;
    if (c.w) state.store.workspaces = {*c.w};
    // With p1 as the missing last project and projects p3, p2, the answer is p3: the first in the
    // workspace's order, not by name.
    EXPECT_EQ(initial_folder(state, c.id), c.start);
  }
}

}  // namespace
}  // namespace mirvane::desktop
