// Chat tabs: one strip of tabs per project folder and workspace, each tab
// either empty (a new chat not yet started) or showing one thread. Tab sets
// are part of the user's preferences.
//
// TabSet (the record of the preference `tabs`) is declared with the
// preferences. Every operation keeps the set tidy: never empty, at most one empty tab and
// only as the last one, `active` a valid index. Tab sets are changed only by
// their owner's task; nothing here locks.
#pragma once

#include "base/codec/codec.h"
#include "core/model/desktop_core/prefs.h"
#include "core/model/threads/thread.h"
#include "core/model/lookup/workspace_lookup.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

TabSet chat_tabs_new(std::optional<std::filesystem::path> project,
                     std::optional<std::string> workspace);
void chat_tabs_normalize(TabSet& set);
// Activates the thread's tab, else fills the empty active tab, else opens a
// tab right after the active one.
void chat_tabs_open_thread(TabSet& set, std::uint64_t thread);
// Activates the thread's tab, else shows the thread in the active tab.
void chat_tabs_show_in_active(TabSet& set, std::uint64_t thread);
void chat_tabs_new_tab(TabSet& set);
// The closed tab's thread; none for an empty tab or an index past the end.
std::optional<std::uint64_t> chat_tabs_close_tab(TabSet& set, std::size_t index);
// The threads of the tabs removed, in order.
std::vector<std::uint64_t> chat_tabs_close_others(TabSet& set, std::size_t index);
void chat_tabs_cycle(TabSet& set, std::int64_t step);

// Removes from each tab set of a workspace the tabs of threads that belong
// to another workspace now. Tabs of unknown threads stay.
void chat_tabs_prune_deleted_threads(std::vector<TabSet>& sets, const std::vector<Thread>& threads,
                                     const std::vector<Workspace>& workspaces);
// Removes the tabs of member threads of group chats from every set.
void chat_tabs_drop_member_threads(std::vector<TabSet>& sets, const std::vector<Thread>& threads);

}  // namespace mirvane::core
