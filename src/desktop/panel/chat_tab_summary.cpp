/*
 * Builds a tab's summary by finding its thread in the mirrored state and then taking the first
 * description that fits: bot, group chat, agent. Without a thread it stops early with the
 * translated new-thread title.
 */
#include "desktop/panel/chat_tab_summary.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/bots/chat_turns.h"
#include "desktop/mirror/mirror_state.h"

namespace mirvane::desktop {

ChatTabSummary chat_tab_summary(ChatTabKind kind, uint64_t id, const MirrorState& state) {
  ChatTabSummary out;
  out.kind = kind;
  out.thread_id = id;
  // An Empty tab gets no lookup, even if its id belongs to a thread.
  const core::Thread* t = kind == ChatTabKind::Thread ? mirror_thread(state, id) : nullptr;
  if (!t) {
    out.title = core::i18n_translate_owned("New thread");
    return out;
  }
  const bool running = mirror_thread_running(state, t->id);
  auto group_busy = [&] { return running || !hub_thread_group(state, t->id).empty(); };
  std::optional<core::Bot> bot;
  // A member thread skips this lookup. As the group branch wants a thread without a bot, it ends
  // as its agent's chat, like a thread whose bot is gone.
  if (t->bot && !t->member_of) bot = mirror_find_bot(state, *t->bot);
  if (bot) {
    out.title = bot->name;
    out.identity = ChatTabBot{bot->id, bot->avatar};
    out.working = group_busy();
  } else if (t->group && !t->bot) {
    const std::vector<core::Group> groups = mirror_groups(state);
    const core::Group* group = core::snapshot_thread_group(groups, *t);
    out.title = group ? group->name : t->title;
    out.identity = ChatTabGroup{t->id};
    out.working = group_busy();
  } else {
    out.title = core::display_thread_title(t->title);
    out.identity = ChatTabAgent{t->agent};
    out.working = running;
  }
  return out;
}

}  // namespace mirvane::desktop
