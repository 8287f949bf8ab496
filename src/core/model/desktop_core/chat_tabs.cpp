/*
 * Edits tab sets in place and keeps each thread's tab and the active index in step. Operations
 * that use the active tab normalize first, so the index is valid; those given an index by the
 * caller apply it first, because normalizing could move tabs under it. The two clean-ups at the
 * end run over many sets and share remove_tabs_where, which closes tabs by the same rule as a
 * single close.
 */
#include "core/model/desktop_core/chat_tabs.h"

#include <algorithm>
#include <map>
#include <set>

namespace mirvane::core {

namespace {

// Gives 0 for no tabs, where size() - 1 would wrap around.
std::size_t last_index(const TabSet& s) { return s.tabs.empty() ? 0 : s.tabs.size() - 1; }

std::optional<std::size_t> find_thread(const TabSet& s, std::uint64_t thread) {
  for (std::size_t i = 0; i < s.tabs.size(); ++i) {
    if (s.tabs[i] == thread) return i;
  }
  return std::nullopt;
}

// Removes tab `i` with the active-tab rule of closing, without normalising.
std::optional<std::uint64_t> remove_tab(TabSet& s, std::size_t i) {
  // Must be worked out before the erase, which changes the last index.
  bool was_active_last = i == s.active && i == last_index(s);
  auto removed = s.tabs[i];
  s.tabs.erase(s.tabs.begin() + static_cast<std::ptrdiff_t>(i));
  // With {1,2,3} and tab 2 active, closing index 0 or 2 makes active 1: the first still shows
  // thread 3, the second moves to thread 2. Closing an active middle tab leaves the index, which
  // then shows the next tab.
  if ((i < s.active || was_active_last) && s.active > 0) --s.active;
  return removed;
}

template <class Pred>
void remove_tabs_where(TabSet& s, Pred drop) {
  // Going backwards keeps the indexes still to visit valid after a removal. Normalizing waits
  // until the end because it can reorder tabs.
  for (std::size_t i = s.tabs.size(); i-- > 0;) {
    if (s.tabs[i] && drop(*s.tabs[i])) remove_tab(s, i);
  }
  chat_tabs_normalize(s);
}

}  // namespace

TabSet chat_tabs_new(std::optional<std::filesystem::path> project,
                     std::optional<std::string> workspace) {
  TabSet s;
  s.project = std::move(project);
  s.workspace = std::move(workspace);
  s.tabs.push_back(std::nullopt);
  return s;
}

void chat_tabs_normalize(TabSet& s) {
  if (s.tabs.empty()) {
    s.tabs.push_back(std::nullopt);
    s.active = 0;
  }
  std::size_t empties = static_cast<std::size_t>(std::count(s.tabs.begin(), s.tabs.end(), std::nullopt));
  bool tidy = empties == 0 || (empties == 1 && !s.tabs.back());
  if (!tidy) {
    // The outer optional is empty if active was out of range, the inner one if the active tab was
    // empty. Both end on the last tab.
    std::optional<std::optional<std::uint64_t>> active_tab;
    if (s.active < s.tabs.size()) active_tab = s.tabs[s.active];
    std::erase(s.tabs, std::nullopt);
    s.tabs.push_back(std::nullopt);
    if (!active_tab) {
      s.active = last_index(s);
    } else if (!*active_tab) {
      s.active = last_index(s);
    } else {
      // Dropping empty tabs shifts indexes, so the thread is looked up again: {1,E,2} with active
      // 2 becomes {1,2,E} with active 1.
      s.active = find_thread(s, **active_tab).value_or(last_index(s));
    }
  }
  s.active = std::min<std::uint64_t>(s.active, last_index(s));
}

void chat_tabs_open_thread(TabSet& s, std::uint64_t thread) {
  chat_tabs_normalize(s);
  if (auto i = find_thread(s, thread)) {
    s.active = *i;
  } else if (!s.tabs[s.active]) {
    s.tabs[s.active] = thread;
  } else {
    // The active tab shows a thread here, so an empty last tab stays last.
    s.tabs.insert(s.tabs.begin() + static_cast<std::ptrdiff_t>(s.active) + 1, thread);
    ++s.active;
  }
}

void chat_tabs_show_in_active(TabSet& s, std::uint64_t thread) {
  chat_tabs_normalize(s);
  if (auto i = find_thread(s, thread)) s.active = *i;
  else s.tabs[s.active] = thread;
}

void chat_tabs_new_tab(TabSet& s) {
  chat_tabs_normalize(s);
  // After normalizing, an empty tab can only be the last one.
  if (s.tabs.back()) s.tabs.push_back(std::nullopt);
  s.active = last_index(s);
}

std::optional<std::uint64_t> chat_tabs_close_tab(TabSet& s, std::size_t index) {
  if (index >= s.tabs.size()) return std::nullopt;
  auto removed = remove_tab(s, index);
  chat_tabs_normalize(s);
  return removed;
}

std::vector<std::uint64_t> chat_tabs_close_others(TabSet& s, std::size_t index) {
  std::vector<std::uint64_t> removed;
  if (index >= s.tabs.size()) return removed;
  for (std::size_t i = 0; i < s.tabs.size(); ++i) {
    if (i != index && s.tabs[i]) removed.push_back(*s.tabs[i]);
  }
  // The kept tab is copied before the old tabs are replaced.
  s.tabs = {s.tabs[index]};
  s.active = 0;
  return removed;
}

void chat_tabs_cycle(TabSet& s, std::int64_t step) {
  chat_tabs_normalize(s);
  auto n = static_cast<std::int64_t>(s.tabs.size());
  // Adding n keeps the sum from being negative: 4 tabs, active 3, step -5 gives (3 - 1 + 4) % 4 =
  // 2.
  auto next = (static_cast<std::int64_t>(s.active) + step % n + n) % n;
  s.active = static_cast<std::uint64_t>(next);
}

void chat_tabs_prune_deleted_threads(std::vector<TabSet>& sets, const std::vector<Thread>& threads,
                                     const std::vector<Workspace>& workspaces) {
  std::map<std::uint64_t, std::optional<std::string>> workspace_of;
  for (const auto& t : threads) {
    const Workspace* ws = snapshot_thread_workspace(workspaces, t);
    workspace_of[t.id] = ws ? std::optional<std::string>(ws->id) : std::nullopt;
  }
  for (auto& s : sets) {
    if (!s.workspace) continue;
    remove_tabs_where(s, [&](std::uint64_t id) {
      auto it = workspace_of.find(id);
      // A listed thread with no workspace found holds none here, which differs from the set's
      // workspace, so its tab goes too.
      return it != workspace_of.end() && it->second != s.workspace;
    });
  }
}

void chat_tabs_drop_member_threads(std::vector<TabSet>& sets, const std::vector<Thread>& threads) {
  std::set<std::uint64_t> members;
  for (const auto& t : threads) {
    if (t.member_of) members.insert(t.id);
  }
  // Without member threads the sets are not even normalized.
  if (members.empty()) return;
  for (auto& s : sets) remove_tabs_where(s, [&](std::uint64_t id) { return members.count(id) > 0; });
}

}  // namespace mirvane::core
