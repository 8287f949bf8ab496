/*
 * Works out the texts and menus of a new chat's context row and carries the user's choices into
 * the thread and its run. The menu builders and the choose functions share a row numbering: a
 * builder lists the rows, and the matching choose function takes the picked index and returns
 * changed choices. Both must therefore be given the same list, in the same order. At the end the
 * choices are written to the core::Thread and the core::RunContext, where an existing worktree
 * wins over a new one.
 */
#include "desktop/composer/new_chat_row.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/mirror/mirror_state.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr std::string_view kBranchPrefix = "mirvane/";

std::string tr(std::string_view text) { return core::i18n_translate_owned(text); }

}  // namespace

// Returns nothing for this computer and for a connected device. A device missing from the reach
// map counts as offline, just like one in any other state.
std::optional<std::string> offline_device_label(const MirrorState& state,
                                                const std::map<std::string, core::Reach>& reach,
                                                const std::optional<std::string>& device,
                                                const std::optional<std::string>& hint) {
  if (!device) return std::nullopt;
  const auto it = reach.find(*device);
  if (it != reach.end() && it->second == core::Reach::Connected) return std::nullopt;
  std::string name = mirror_device_name(state, *device);
  // Getting the id back means that no better name was found, so a non-empty hint replaces it; a
  // real name is never overridden.
  if (name == *device && hint && !hint->empty()) name = *hint;
  return core::i18n_translate_fmt("{name} · offline", {{"name", name}});
}

std::string project_picker_label(const std::optional<std::filesystem::path>& folder) {
  return folder ? core::project_display_name(*folder) : tr("Chats only");
}

// Only a leading prefix is dropped, and only for display: "mirvane/fix-login" reads "fix-login",
// while "main" stays as it is.
std::string worktree_branch_label(std::string_view branch) {
  if (branch.starts_with(kBranchPrefix)) branch.remove_prefix(kBranchPrefix.size());
  return std::string(branch);
}

// Collects the worktrees that the project's threads already use, in the order of the threads.
// Several threads may share one worktree, so repeats are skipped; a worktree of another repository
// is left out even when its thread has the same project.
std::vector<core::Worktree> project_worktrees(const MirrorState& state,
                                              const std::optional<std::filesystem::path>& project,
                                              const NewChatGit& git) {
  std::vector<core::Worktree> out;
  if (!project || !git) return out;
  const std::filesystem::path repo(git->repo);
  for (const core::Thread& t : state.store.threads) {
    if (t.project != project || !t.worktree || t.worktree->repo != repo) continue;
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const core::Worktree& w) { return core::worktree_eq(w, *t.worktree); });
    if (!seen) out.push_back(*t.worktree);
  }
  return out;
}

// Without git facts the label falls back to the current folder, even if a worktree choice is still
// set.
std::string workspace_picker_label(const NewChatChoices& choices, const NewChatGit& git) {
  if (git && choices.worktree) return worktree_branch_label(choices.worktree->branch);
  if (git && choices.new_worktree) return tr("New worktree");
  return tr("Current folder");
}

// The order of the checks decides: a chosen worktree shows its own branch in full, prefix
// included; then comes the branch from the shell route, where "HEAD" stands for a detached head;
// only then are the git facts used.
BranchArea branch_area(const NewChatChoices& choices, const NewChatGit& git,
                       const std::optional<std::string>& folder_branch) {
  if (choices.worktree && git) return {BranchAreaKind::Chip, choices.worktree->branch};
  if (folder_branch) return {BranchAreaKind::Chip, *folder_branch == "HEAD" ? tr("Detached HEAD") : *folder_branch};
  if (!git) return {};
  std::string label = choices.chosen_branch ? *choices.chosen_branch
                      : git->branch         ? *git->branch
                                            : tr("Detached HEAD");
  // With no branches to offer there is nothing to pick, so the label is shown as a plain chip.
  return {git->branches.empty() ? BranchAreaKind::Chip : BranchAreaKind::Picker, std::move(label)};
}

// Row 0 is the current folder, row 1 a new worktree, and the existing worktrees start at row 2;
// choose_worktree_item relies on these positions. The last flag is set on the first existing
// worktree alone.
std::vector<ChoiceItem> worktree_menu_items(const NewChatChoices& choices, bool git_usable,
                                            const std::vector<core::Worktree>& worktrees) {
  std::vector<ChoiceItem> out;
  out.push_back({tr("Current folder"), !choices.new_worktree && !choices.worktree, true, false});
  out.push_back({tr(git_usable ? "New worktree" : "New worktree (needs git)"), choices.new_worktree, git_usable, false});
  for (size_t i = 0; i < worktrees.size(); ++i) {
    const bool marked = choices.worktree && core::worktree_eq(*choices.worktree, worktrees[i]);
    out.push_back({worktree_branch_label(worktrees[i].branch), marked, true, i == 0});
  }
  return out;
}

NewChatChoices choose_worktree_item(NewChatChoices choices, bool git_usable,
                                    const std::vector<core::Worktree>& worktrees, size_t i) {
  if (i == 0) {
    choices.new_worktree = false;
    choices.worktree.reset();
  } else if (i == 1) {
    // Row 1 is listed even when git cannot be used, so picking it then must leave the choices as
    // they were.
    if (!git_usable) return choices;
    choices.new_worktree = true;
    // Consumers look at the existing worktree first, so one left set here would hide the new one.
    choices.worktree.reset();
  } else if (i - 2 < worktrees.size()) {
    // The subtraction cannot wrap, since rows 0 and 1 are handled above. With two worktrees, row 3
    // picks worktrees[1] and row 4 changes nothing.
    choices.worktree = worktrees[i - 2];
  }
  return choices;
}

// If the chosen branch is no longer in the list, no row is marked, not even the first.
std::vector<ChoiceItem> branch_menu_items(const std::vector<std::string>& branches,
                                          const std::optional<std::string>& chosen) {
  std::vector<ChoiceItem> out;
  out.push_back({tr("Current branch"), !chosen, true, false});
  for (const std::string& b : branches) out.push_back({b, chosen == b, true, false});
  return out;
}

// Branches start at row 1, so row 1 picks branches[0]; an index past the end keeps the earlier
// choice.
NewChatChoices choose_branch_item(NewChatChoices choices, const std::vector<std::string>& branches, size_t i) {
  if (i == 0) {
    choices.chosen_branch.reset();
  } else if (i - 1 < branches.size()) {
    choices.chosen_branch = branches[i - 1];
  }
  return choices;
}

// Leaves the thread untouched without git facts or when the current folder is used. The thread's
// id and title must be set beforehand, because a new worktree is created from them.
void apply_new_chat_checkout(core::Thread& thread, const NewChatChoices& choices, const NewChatGit& git) {
  if (!git) return;
  if (choices.worktree) {
    thread.worktree = choices.worktree;
  } else if (choices.new_worktree) {
    thread.worktree = core::thread_create_worktree(*git, thread.id, thread.title);
    thread.start_branch = choices.chosen_branch;
  }
}

void run_context_checkout(core::RunContext& ctx, const NewChatChoices& choices,
                          const std::optional<std::filesystem::path>& made_for) {
  ctx.worktree = false;
  // All three fields are cleared first, so nothing from an earlier call survives the early returns
  // below.
  ctx.reuse_worktree.reset();
  ctx.start_branch.reset();
  // Choices made for another project must not reach this run; two empty projects count as equal.
  if (made_for != ctx.project) return;
  ctx.reuse_worktree = choices.worktree;
  // A reused worktree already has its branch, so neither the new worktree flag nor a start branch
  // is passed along.
  if (choices.worktree) return;
  ctx.worktree = choices.new_worktree;
  ctx.start_branch = choices.chosen_branch;
}

}  // namespace mirvane::desktop
