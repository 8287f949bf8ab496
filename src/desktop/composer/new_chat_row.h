// The context row of the composer, without Qt: the offline-device chip,
// and for a new chat the project picker's label, the checkout (worktree)
// picker's list and label, the branch area, their two menus' items, and
// what the choices give the thread a send creates.
#pragma once

#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/feed_records.h"
#include "core/model/threads/thread.h"
#include "core/model/threads/worktree.h"
#include "desktop/composer/new_chat_git.h"
#include "desktop/mirror/mirror_state.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The checkout and start branch chosen for the next new chat.
struct NewChatChoices {
  std::optional<core::Worktree> worktree;
  bool new_worktree = false;
  std::optional<std::string> chosen_branch;
  bool operator==(const NewChatChoices&) const = default;
};

// "{name} · offline" when `device` is set and not reached now; none
// otherwise. The name comes from the host list, else `hint`, else the id.
std::optional<std::string> offline_device_label(const MirrorState& state,
                                                const std::map<std::string, core::Reach>& reach,
                                                const std::optional<std::string>& device,
                                                const std::optional<std::string>& hint);

// The project picker's label: the folder's project name, else "Chats only".
std::string project_picker_label(const std::optional<std::filesystem::path>& folder);

// A branch the program made without its "mirvane/" prefix.
std::string worktree_branch_label(std::string_view branch);

// The distinct worktrees of the project's threads in the repository, in
// the state's thread order; empty without a project or repository.
std::vector<core::Worktree> project_worktrees(const MirrorState& state,
                                              const std::optional<std::filesystem::path>& project,
                                              const NewChatGit& git);

// The worktree's branch, "New worktree" or "Current folder"; translated.
std::string workspace_picker_label(const NewChatChoices& choices, const NewChatGit& git);

enum class BranchAreaKind { None, Chip, Picker };
struct BranchArea {
  BranchAreaKind kind = BranchAreaKind::None;
  std::string label;
  bool operator==(const BranchArea&) const = default;
};
BranchArea branch_area(const NewChatChoices& choices, const NewChatGit& git,
                       const std::optional<std::string>& folder_branch = std::nullopt);

// One item of a choice menu.
struct ChoiceItem {
  std::string label;
  bool marked = false;
  bool enabled = true;
  // A separator goes before the item.
  bool separator_before = false;
  bool operator==(const ChoiceItem&) const = default;
};

// "Current folder", "New worktree" (or the disabled "New worktree (needs
// git)"), then the worktrees by branch. Choosing item `i` of it.
std::vector<ChoiceItem> worktree_menu_items(const NewChatChoices& choices, bool git_usable,
                                            const std::vector<core::Worktree>& worktrees);
NewChatChoices choose_worktree_item(NewChatChoices choices, bool git_usable,
                                    const std::vector<core::Worktree>& worktrees, size_t i);

// "Current branch", then the branches; choosing item `i` of it.
std::vector<ChoiceItem> branch_menu_items(const std::vector<std::string>& branches,
                                          const std::optional<std::string>& chosen);
NewChatChoices choose_branch_item(NewChatChoices choices, const std::vector<std::string>& branches, size_t i);

// Gives a new chat's thread its checkout: the chosen worktree, or a new
// one in the repository (named after the thread) starting from the chosen
// branch; nothing for the current folder.
void apply_new_chat_checkout(core::Thread& thread, const NewChatChoices& choices, const NewChatGit& git);

// The checkout part of a task's run context from the composer's choices,
// made for the folder `made_for`: taken only when that is the context's
// project (two absent folders match). A chosen worktree is reused; else
// a new one is made when the toggle is on, from the chosen start branch.
void run_context_checkout(core::RunContext& ctx, const NewChatChoices& choices,
                          const std::optional<std::filesystem::path>& made_for);

}  // namespace mirvane::desktop
