/*
 * Keeps the choices of the group dialog apart from the group record it started from, and merges
 * them into a copy only in submit(). Bots stay in the order chosen, which decides the fallback
 * lead and the default name. Two lookups supply the dialog's input from the mirrored state: the
 * bots a workspace offers and the group behind a thread.
 */
#include "desktop/bots/group_dialog_model.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/mirror/mirror_state.h"

#include <algorithm>

namespace mirvane::desktop {

GroupDialogModel::GroupDialogModel(const std::optional<core::Group>& group, std::vector<core::Bot> offered,
                                   std::vector<std::filesystem::path> projects)
    : group_(group ? *group : core::group_new("", {}, std::nullopt)),
      offered_(std::move(offered)),
      projects_(std::move(projects)),
      editing_(group.has_value()) {
  // A new group starts without a lead, so the first bot toggled on takes it.
  if (!group) group_.lead_bot.reset();
  selected_ = group_.bots;
  lead_ = group_.lead_bot;
  // An edited group that stores no lead gets its first bot as lead.
  if (!lead_ && !selected_.empty()) lead_ = selected_.front();
  folder_ = group_.folder;
}

bool GroupDialogModel::is_selected(const std::string& id) const {
  return std::find(selected_.begin(), selected_.end(), id) != selected_.end();
}

bool GroupDialogModel::is_lead(const std::string& id) const {
  if (lead_) return *lead_ == id;
  return !selected_.empty() && selected_.front() == id;
}

// With a, b and c chosen and a leading, dropping a makes b the lead, while dropping c leaves a.
// Dropping the last bot clears the lead, so the next one chosen takes it.
void GroupDialogModel::toggle_bot(const std::string& id) {
  if (auto it = std::find(selected_.begin(), selected_.end(), id); it != selected_.end()) {
    selected_.erase(it);
    if (lead_ == id) lead_ = selected_.empty() ? std::nullopt : std::optional<std::string>(selected_.front());
    return;
  }
  if (full()) return;
  selected_.push_back(id);
  if (!lead_) lead_ = id;
}

void GroupDialogModel::set_lead(const std::string& id) {
  if (is_selected(id)) lead_ = id;
}

std::string GroupDialogModel::counter() const {
  return core::i18n_translate_fmt("{n} of {min}\u2013{max}", {{"n", std::to_string(selected_.size())},
                                                              {"min", std::to_string(kGroupMinBots)},
                                                              {"max", std::to_string(kGroupMaxBots)}});
}

// Copying group_ keeps its id and the other fields the dialog doesn't edit. Chosen bots that are
// no longer offered stay in the group but add nothing to a default name.
std::optional<core::Group> GroupDialogModel::submit(std::string_view typed) const {
  if (!can_submit()) return std::nullopt;
  std::string name(base::trim_unicode_space(typed));
  if (name.empty()) {
    for (const std::string& id : selected_) {
      auto bot = std::find_if(offered_.begin(), offered_.end(), [&](const core::Bot& b) { return b.id == id; });
      if (bot == offered_.end()) continue;
      if (!name.empty()) name += ", ";
      name += bot->name;
    }
  }
  core::Group g = group_;
  g.name = std::move(name);
  g.bots = selected_;
  g.folder = folder_;
  // can_submit() has ensured at least two bots, so front() exists.
  g.lead_bot = lead_ && is_selected(*lead_) ? *lead_ : selected_.front();
  return g;
}

std::vector<core::Bot> group_dialog_offered_bots(const MirrorState& state,
                                                 const std::optional<std::string>& workspace) {
  std::vector<core::Bot> out;
  if (!workspace) return out;
  for (core::Bot& bot : mirror_bots(state)) {
    const core::Workspace* ws = core::workspace_of_bot(state.store.workspaces, bot);
    if (ws && ws->id == *workspace) out.push_back(std::move(bot));
  }
  return out;
}

// Goes from the thread to its chat's group id and then to the record with that id; a gap at any
// step gives none.
std::optional<core::Group> group_of_thread(const MirrorState& state, uint64_t thread) {
  const core::Thread* t = mirror_thread(state, thread);
  if (!t || !t->group) return std::nullopt;
  const std::optional<std::string> id = t->group->group();
  if (!id) return std::nullopt;
  for (core::Group& g : mirror_groups(state))
    if (g.id == *id) return std::move(g);
  return std::nullopt;
}

}  // namespace mirvane::desktop
