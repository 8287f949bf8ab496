/*
 * Reduces the panel's selection to a plain snapshot and folds it into the window's follow state.
 * follow_selection copies over only what differs and returns flags for it; since the state is
 * updated in the same pass, a change is reported once and the caller must act on the flags then.
 * shown_folder and folder_location_of afterwards read that state to tell which folder is in
 * effect.
 */
#include "desktop/panel/workspace_follow.h"

namespace mirvane::desktop {

PanelSelection panel_selection(AgentPanel& panel) {
  PanelSelection now;
  now.remote_location = panel.remote_location();
  if (auto bot = panel.selected_thread_bot()) now.bot = bot->id;
  // A thread of this computer with a folder of its own (a worktree, a
  // chat's folder) shows that one; a project thread's project is the
  // panel's folder already.
  now.work_folder = panel.thread_work_folder();
  if (const core::Thread* t = panel.selected_hub_thread()) {
    if (t->machine && !t->project && !t->bot && !t->group && !t->member_of) now.remote_chat = t->id;
    // A bot's thread that is a member of another chat does not count; a thread without a bot
    // counts by its group alone.
    now.bot_conversation = (t->bot && !t->member_of) || (!t->bot && t->group);
  }
  return now;
}

namespace {

bool same_location(const std::optional<RemoteLocation>& a, const std::optional<RemoteLocation>& b) {
  // Two absent locations are equal, one absent is a difference; below this line both can be
  // dereferenced.
  if (!a || !b) return !a && !b;
  return a->first == b->first && same_path(a->second, b->second);
}

}  // namespace

FollowChange follow_selection(WorkspaceFollow& state, const PanelSelection& now) {
  FollowChange change;
  if (!same_location(state.remote_location, now.remote_location)) {
    state.remote_location = now.remote_location;
    change.side_panels = true;
  }
  if (state.selected_bot != now.bot || state.bot_conversation != now.bot_conversation) {
    state.selected_bot = now.bot;
    state.bot_conversation = now.bot_conversation;
    change.bot = true;
    change.side_panels = true;
  }
  if (state.remote_chat_thread != now.remote_chat) {
    state.remote_chat_thread = now.remote_chat;
    change.side_panels = true;
  }
  // same_path instead of != keeps a mere trailing separator from reloading the file tree.
  if (!same_path(state.work_folder, now.work_folder)) {
    state.work_folder = now.work_folder;
    change.folder = true;
    change.side_panels = true;
  }
  return change;
}

// The reference points into one of the arguments, so it must not outlive them.
const std::optional<std::filesystem::path>& shown_folder(const WorkspaceFollow& state,
                                                          const std::optional<std::filesystem::path>& folder) {
  return state.work_folder ? state.work_folder : folder;
}

WorkFolder folder_location_of(const WorkspaceFollow& state, const std::optional<std::filesystem::path>& folder) {
  // A remote location without a folder stays without one; the local folder does not fill in.
  if (state.remote_location) return WorkFolder{state.remote_location->first, state.remote_location->second};
  return WorkFolder{std::nullopt, shown_folder(state, folder)};
}

std::string workspace_window_title(const std::optional<std::string>& display_name, const std::string& base) {
  if (!display_name || display_name->empty()) return base;
  return *display_name + " \u2014 " + base;
}

}  // namespace mirvane::desktop
