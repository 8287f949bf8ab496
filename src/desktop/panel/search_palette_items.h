// The threads the window's search palette lists below its commands, each
// with a line saying where it runs.
#pragma once

#include "core/hub/hub_state.h"
#include "desktop/panel/search_palette.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// "device · where it runs" of a listed thread: the device (`local_name`
// for this computer), then the project's name and "Worktree" or "Current
// folder", or "Chats only" without a folder.
std::string palette_thread_detail(const core::HubState& state, const core::Thread& thread,
                                  std::string_view local_name);

// The threads worth jumping to, in the state's order: no member threads, no
// group chat's own thread (a bot's chat stays), no untouched new thread.
std::vector<SearchItem> palette_thread_items(const core::HubState& state, std::string_view local_name);

}  // namespace mirvane::desktop
