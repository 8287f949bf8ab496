// The group dialog's state without Qt: the offered bots, the ones chosen
// (2 to 6, in the order chosen), the lead and the shared folder, and the
// group record a submit saves.
#pragma once

#include "core/model/bots/bot_records.h"
#include "desktop/mirror/mirror_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

inline constexpr size_t kGroupMinBots = 2;
inline constexpr size_t kGroupMaxBots = 6;

class GroupDialogModel {
 public:
  // `group`: the group to edit; none for a new one (made with a fresh id).
  GroupDialogModel(const std::optional<core::Group>& group, std::vector<core::Bot> offered,
                   std::vector<std::filesystem::path> projects);

  // Chooses or drops a bot; a seventh changes nothing. The first chosen
  // leads until another is made lead; dropping the lead passes the lead on.
  void toggle_bot(const std::string& id);
  // Only a chosen bot can lead.
  void set_lead(const std::string& id);
  void set_folder(std::optional<std::filesystem::path> folder) { folder_ = std::move(folder); }

  bool full() const { return selected_.size() >= kGroupMaxBots; }
  bool too_few_offered() const { return offered_.size() < kGroupMinBots; }
  bool can_submit() const { return selected_.size() >= kGroupMinBots && selected_.size() <= kGroupMaxBots; }
  bool is_selected(const std::string& id) const;
  bool is_lead(const std::string& id) const;
  // "{n} of 2–6", translated.
  std::string counter() const;
  // The record to save, named `typed` (trimmed) or after its offered bots;
  // none unless 2 to 6 bots are chosen.
  std::optional<core::Group> submit(std::string_view typed) const;

  bool editing() const { return editing_; }
  const core::Group& group() const { return group_; }
  const std::vector<core::Bot>& offered() const { return offered_; }
  const std::vector<std::string>& selected() const { return selected_; }
  const std::optional<std::string>& lead() const { return lead_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  const std::vector<std::filesystem::path>& projects() const { return projects_; }

 private:
  core::Group group_;
  std::vector<core::Bot> offered_;
  std::vector<std::string> selected_;
  std::vector<std::filesystem::path> projects_;
  std::optional<std::string> lead_;
  std::optional<std::filesystem::path> folder_;
  bool editing_ = false;
};

// The bots a group of `workspace` may hold: the hub's bots of that
// workspace, in stored order; none without a workspace.
std::vector<core::Bot> group_dialog_offered_bots(const MirrorState& state,
                                                 const std::optional<std::string>& workspace);

// The group a group chat thread holds (its chat's group id), when both
// are still there.
std::optional<core::Group> group_of_thread(const MirrorState& state, uint64_t thread);

}  // namespace mirvane::desktop
