/*
 * Checks the Qt-free rules of the composer's context row by calling them with plain values and
 * comparing the results. The two helpers build a worktree and a repository's git facts, both in
 * "/src/api", so a test states just the ids and branches it cares about. The menu tests pass the
 * choices returned by one call into the next, as a row of clicks would, and read the marks back
 * from freshly built items. The checkout tests carry such choices further, into a new thread or a
 * task's run context.
 */
#include "desktop/composer/new_chat_row.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// The path is built from `w.id` because `id` has been moved from by then; "wt_a" gives "/wt/wt_a".
core::Worktree worktree(std::string id, std::string branch) {
  core::Worktree w;
  w.id = std::move(id);
  w.repo = "/src/api";
  w.path = "/wt/" + w.id;
  w.branch = std::move(branch);
  return w;
}

// `current` is separate from `branches`: repo({}) is on "main" with nothing to pick from, and
// passing std::nullopt gives a repository whose current branch has no name.
core::ProjectGit repo(std::vector<std::string> branches, std::optional<std::string> current = "main") {
  core::ProjectGit g;
  g.repo = "/src/api";
  g.branch = std::move(current);
  g.branches = std::move(branches);
  return g;
}

TEST(NewChatRow, WorktreesOfTheProjectOnceEach) {
  MirrorState state;
  auto thread = [&](uint64_t id, std::optional<std::filesystem::path> project, std::optional<core::Worktree> w) {
    core::Thread t;
    t.id = id;
    t.project = std::move(project);
    t.worktree = std::move(w);
    state.store.threads.push_back(t);
  };
  // Five threads leave two worktrees: 2 repeats the id of 1, 3 has none, and 4 belongs to
  // "/src/web". The helper gives wt_b the repository "/src/api" too, so it is the thread's project
  // that drops it, not the worktree's repository.
  thread(1, "/src/api", worktree("wt_a", "mirvane/fix-login-4f2a9c"));
  thread(2, "/src/api", worktree("wt_a", "mirvane/fix-login-4f2a9c"));  // shares one
  thread(3, "/src/api", std::nullopt);
  thread(4, "/src/web", worktree("wt_b", "feature/x"));  // another project
  thread(5, "/src/api", worktree("wt_c", "feature/x"));
  const NewChatGit git = repo({"main"});
  const auto list = project_worktrees(state, std::filesystem::path("/src/api"), git);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "wt_a");
  EXPECT_EQ(list[1].id, "wt_c");
  EXPECT_TRUE(project_worktrees(state, std::nullopt, git).empty());
  EXPECT_TRUE(project_worktrees(state, std::filesystem::path("/src/api"), std::nullopt).empty());
}

TEST(NewChatRow, LabelsAndBranchArea) {
  const NewChatGit git = repo({"main", "dev"});
  NewChatChoices none;
  NewChatChoices fresh;
  fresh.new_worktree = true;
  NewChatChoices existing;
  // A branch that is nothing but the prefix is labelled with an empty text, while "mirvanex/y"
  // below stays whole because the slash belongs to the prefix.
  existing.worktree = worktree("wt_a", "mirvane/");
  NewChatChoices product;
  product.worktree = worktree("wt_b", "mirvanex/y");
  EXPECT_EQ(workspace_picker_label(none, git), "Current folder");
  EXPECT_EQ(workspace_picker_label(fresh, git), "New worktree");
  // The new-worktree toggle has no effect on the label without a repository.
  EXPECT_EQ(workspace_picker_label(fresh, std::nullopt), "Current folder");
  EXPECT_EQ(workspace_picker_label(existing, git), "");
  EXPECT_EQ(workspace_picker_label(product, git), "mirvanex/y");

  // A chosen worktree or a given folder branch yields a chip although the repository has branches
  // to offer. Otherwise the picker needs a non-empty branch list; with an empty one the current
  // branch is a plain chip, and "HEAD" or no current branch reads as detached.
  struct Case {
    NewChatChoices choices;
    NewChatGit git;
    std::optional<std::string> folder_branch;
    BranchArea out;
  } cases[] = {
      {existing, git, std::nullopt, {BranchAreaKind::Chip, "mirvane/"}},
      {none, git, std::string("HEAD"), {BranchAreaKind::Chip, "Detached HEAD"}},
      {none, git, std::string("topic"), {BranchAreaKind::Chip, "topic"}},
      {none, std::nullopt, std::nullopt, {}},
      {none, git, std::nullopt, {BranchAreaKind::Picker, "main"}},
      {NewChatChoices{std::nullopt, false, "dev"}, git, std::nullopt, {BranchAreaKind::Picker, "dev"}},
      {none, repo({}, std::nullopt), std::nullopt, {BranchAreaKind::Chip, "Detached HEAD"}},
      {none, repo({}), std::nullopt, {BranchAreaKind::Chip, "main"}},
  };
  for (const auto& c : cases) EXPECT_EQ(branch_area(c.choices, c.git, c.folder_branch), c.out) << c.out.label;
}

TEST(NewChatRow, WorktreeMenu) {
  const std::vector<core::Worktree> worktrees{worktree("wt_a", "mirvane/fix-login-4f2a9c"),
                                              worktree("wt_b", "feature/x")};
  NewChatChoices choices;
  auto items = worktree_menu_items(choices, true, worktrees);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], (ChoiceItem{"Current folder", true, true, false}));
  EXPECT_EQ(items[1], (ChoiceItem{"New worktree", false, true, false}));
  EXPECT_EQ(items[2], (ChoiceItem{"fix-login-4f2a9c", false, true, true}));
  EXPECT_EQ(items[3].label, "feature/x");
  // Without git: the disabled entry, which changes nothing; no worktrees,
  // no separator.
  items = worktree_menu_items(choices, false, {});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1], (ChoiceItem{"New worktree (needs git)", false, false, false}));
  EXPECT_EQ(choose_worktree_item(choices, false, {}, 1), choices);
  // A worktree keeps the new-worktree choice; "Current folder" clears both.
  choices = choose_worktree_item(choices, true, worktrees, 1);
  EXPECT_TRUE(choices.new_worktree);
  choices = choose_worktree_item(choices, true, worktrees, 3);
  EXPECT_TRUE(choices.new_worktree);
  EXPECT_EQ(choices.worktree->id, "wt_b");
  // Menu indexes count the two fixed items first, so item 3 is worktrees[1], "wt_b".
  EXPECT_TRUE(worktree_menu_items(choices, true, worktrees)[3].marked);
  choices = choose_worktree_item(choices, true, worktrees, 0);
  EXPECT_EQ(choices, NewChatChoices{});
}

TEST(NewChatRow, BranchMenu) {
  const std::vector<std::string> branches{"main", "dev"};
  NewChatChoices choices;
  auto items = branch_menu_items(branches, choices.chosen_branch);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].marked);
  // Item 0 is "Current branch", so item 2 is branches[1], "dev". Choosing item 0 clears the choice
  // to std::nullopt instead of storing a branch name.
  choices = choose_branch_item(choices, branches, 2);
  EXPECT_EQ(choices.chosen_branch, "dev");
  items = branch_menu_items(branches, choices.chosen_branch);
  EXPECT_FALSE(items[0].marked);
  EXPECT_TRUE(items[2].marked);
  EXPECT_EQ(choose_branch_item(choices, branches, 0).chosen_branch, std::nullopt);
}

TEST(NewChatRow, CheckoutOfTheNewThread) {
  const NewChatGit git = repo({"main"});
  core::Thread t;
  t.id = 42;
  t.title = "Fix login";
  apply_new_chat_checkout(t, NewChatChoices{}, git);
  EXPECT_FALSE(t.worktree);
  apply_new_chat_checkout(t, NewChatChoices{std::nullopt, true, "main"}, git);
  ASSERT_TRUE(t.worktree);
  EXPECT_EQ(t.worktree->repo, std::filesystem::path("/src/api"));
  // Just the prefix is compared, since the rest of the name is derived from the thread.
  EXPECT_TRUE(t.worktree->branch.starts_with("mirvane/"));
  EXPECT_EQ(t.start_branch, "main");
  core::Thread u;
  apply_new_chat_checkout(u, NewChatChoices{worktree("wt_a", "mirvane/a"), false, std::nullopt}, git);
  EXPECT_EQ(u.worktree->id, "wt_a");
  core::Thread v;
  // The toggle is on but there is no repository to make a worktree in, so the thread stays without
  // one.
  apply_new_chat_checkout(v, NewChatChoices{std::nullopt, true, std::nullopt}, std::nullopt);
  EXPECT_FALSE(v.worktree);
}

TEST(NewChatRow, OfflineDeviceChip) {
  MirrorState state;
  // "gone" is missing from this map, and a device without an entry counts as not reached. The host
  // list in `state` is empty, so the names below come from the hint and then from the id.
  std::map<std::string, core::Reach> reach{{"box", core::Reach::Connected}, {"far", core::Reach::Unavailable}};
  EXPECT_EQ(offline_device_label(state, reach, std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(offline_device_label(state, reach, std::string("box"), std::nullopt), std::nullopt);
  EXPECT_EQ(offline_device_label(state, reach, std::string("far"), std::string("Far Box")), "Far Box · offline");
  EXPECT_EQ(offline_device_label(state, reach, std::string("gone"), std::nullopt), "gone · offline");
  EXPECT_EQ(project_picker_label(std::nullopt), "Chats only");
}

// A task's checkout from the composer's choices: only for the folder they
// were made for; a chosen worktree wins over the new-worktree toggle and
// drops the start branch.
TEST(NewChatRow, ATasksCheckoutComesFromChoicesForItsProject) {
  core::Worktree existing;
  existing.id = "wt_a";
  const std::optional<std::filesystem::path> api("/src/api");
  // `worktree` expects a new worktree to be made and `reused` an existing one to be taken; no row
  // expects both. In the last row "/src//api" matches "/src/api" because paths compare by element,
  // not by text.
  struct Case {
    const char* name;
    NewChatChoices choices;
    std::optional<std::filesystem::path> made_for;
    std::optional<std::filesystem::path> project;
    bool worktree;
    bool reused;
    std::optional<std::string> branch;
  } cases[] = {
      {"no choices", {}, api, api, false, false, std::nullopt},
      {"new worktree from dev", {std::nullopt, true, "dev"}, api, api, true, false, "dev"},
      {"a chosen worktree wins", {existing, true, "dev"}, api, api, false, true, std::nullopt},
      {"another folder", {existing, true, "dev"}, std::filesystem::path("/src/site"), api, false, false, std::nullopt},
      {"no folder for a project", {std::nullopt, true, "dev"}, std::nullopt, api, false, false, std::nullopt},
      {"both without a folder", {std::nullopt, true, "dev"}, std::nullopt, std::nullopt, true, false, "dev"},
      {"equal as paths", {std::nullopt, true, std::nullopt}, std::filesystem::path("/src//api"), api, true, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::RunContext ctx;
    ctx.project = c.project;
    // The context starts with values from an earlier choice, so the rows expecting false and no
    // branch prove that the call clears them and does not just skip setting them.
    ctx.worktree = true;
    ctx.start_branch = "stale";
    run_context_checkout(ctx, c.choices, c.made_for);
    EXPECT_EQ(ctx.worktree, c.worktree);
    EXPECT_EQ(ctx.reuse_worktree.has_value(), c.reused);
    EXPECT_EQ(ctx.start_branch, c.branch);
  }
}

}  // namespace
}  // namespace mirvane::desktop
