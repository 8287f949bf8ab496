/*
 * Turns a click on an overview row into the target of the IM channels dialog, for a bot or for a
 * group. `row.arg` is a bot id in the first case and a decimal thread id in the second. Other
 * clicks, and rows whose bot or group thread is not found, give none.
 */
#include "desktop/overview/overview_im_target.h"

#include "core/model/threads/labels.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/mirror/mirror_state.h"

#include <charconv>

namespace mirvane::desktop {

std::optional<ImDialogTarget> overview_im_target(const MirrorState& state, const OverviewRow& row) {
  if (row.click == OverviewClick::OpenBotImChannels) {
    auto bot = mirror_find_bot(state, row.arg);
    if (!bot) return std::nullopt;
    return ImDialogTarget{"bot", bot->id, bot->name, bot->device};
  }
  if (row.click != OverviewClick::OpenGroupImChannels) return std::nullopt;
  uint64_t id = 0;
  const char* end = row.arg.data() + row.arg.size();
  // The whole text must be a number that fits: "12a" stops before its end, and an empty or too
  // large one sets an error.
  if (auto [at, ec] = std::from_chars(row.arg.data(), end, id); ec != std::errc() || at != end) return std::nullopt;
  const core::Thread* t = mirror_thread(state, id);
  if (!t || !t->group) return std::nullopt;
  const std::optional<std::string> group_id = t->group->group();
  if (!group_id) return std::nullopt;
  const std::vector<core::Group> groups = mirror_groups(state);
  const core::Group* group = core::snapshot_thread_group(groups, *t);
  return ImDialogTarget{"group", *group_id, group ? group->name : core::display_thread_title(t->title), t->machine};
}

}  // namespace mirvane::desktop
