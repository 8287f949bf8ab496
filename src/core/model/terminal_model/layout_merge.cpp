/*
 * Merges two layouts that grew from one base, level by level: workspaces by key, then pages and
 * tabs by id. A value that one side changed comes from that side; what both changed is merged one
 * level deeper or, for a single field or a tab, taken from ours. merge_lists serves both pages and
 * tabs and is handed the function that settles an entry both sides changed. The inputs are only
 * read, and the result is built apart from them.
 */
#include "core/model/terminal_model/layout_merge.h"

#include <algorithm>
#include <set>

namespace mirvane::core {

namespace {

template <class T>
const T* by_id(const std::vector<T>& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == id; });
  return it == list.end() ? nullptr : &*it;
}

template <class T>
bool changed(const T* base, const T& side) {
  // An entry with no base counts as changed.
  return !base || !(*base == side);
}

// Lists of records with ids: ours in our order, theirs' new ones appended.
// `both` joins an entry that each side changed.
template <class T, class Both>
std::vector<T> merge_lists(const std::vector<T>& base, const std::vector<T>& ours, const std::vector<T>& theirs,
                           const Both& both) {
  std::vector<T> out;
  for (const T& o : ours) {
    // A repeated id keeps its first entry.
    if (by_id(out, o.id)) continue;
    const T* b = by_id(base, o.id);
    const T* t = by_id(theirs, o.id);
    if (!b) out.push_back(o);  // ours alone (new here, or new on both sides with one id)
    else if (!t) {
      if (changed(b, o)) out.push_back(o);  // they deleted it, we changed it
    } else if (!changed(b, o)) out.push_back(*t);
    else if (!changed(b, *t)) out.push_back(o);
    else out.push_back(both(*b, o, *t));
  }
  for (const T& t : theirs) {
    // Entries that ours has too were placed by the first loop, so those left are on their side
    // alone.
    if (by_id(out, t.id)) continue;
    const T* b = by_id(base, t.id);
    const bool ours_has = by_id(ours, t.id) != nullptr;
    // New on their side, or deleted by us but changed by them.
    if (!ours_has && (!b || changed(b, t))) out.push_back(t);
  }
  return out;
}

template <class T>
const T& pick(const T& base, const T& ours, const T& theirs) {
  // With base 1, ours 1 and theirs 3 the result is 3; with ours 2 it is 2, since ours wins when
  // both changed.
  return ours != base ? ours : theirs;
}

TerminalPage merge_page(const TerminalPage& b, const TerminalPage& o, const TerminalPage& t) {
  // Starts as a copy of ours, so a field not merged below keeps our value.
  TerminalPage out = o;
  out.name = pick(b.name, o.name, t.name);
  out.custom_name = pick(b.custom_name, o.custom_name, t.custom_name);
  out.cwd = pick(b.cwd, o.cwd, t.cwd);
  out.tabs = merge_lists(b.tabs, o.tabs, t.tabs, [](const TerminalTab&, const TerminalTab& ours, const TerminalTab&) {
    return ours;
  });
  // The active tab by id: ours when we moved it, else theirs.
  auto id_at = [](const TerminalPage& p) -> std::optional<std::string> {
    if (p.active_tab < p.tabs.size()) return p.tabs[p.active_tab].id;
    return std::nullopt;
  };
  const auto active = pick(id_at(b), id_at(o), id_at(t));
  // The merged list may hold other tabs at the old index, so the id is looked up again. Index 0
  // stays when that tab is gone or no side named one.
  out.active_tab = 0;
  for (size_t i = 0; i < out.tabs.size(); ++i)
    if (active && out.tabs[i].id == *active) out.active_tab = i;
  return out;
}

WorkspaceTerminals merge_workspace(const WorkspaceTerminals& b, const WorkspaceTerminals& o,
                                   const WorkspaceTerminals& t) {
  WorkspaceTerminals out;
  out.pages = merge_lists(b.pages, o.pages, t.pages, merge_page);
  out.active_page = pick(b.active_page, o.active_page, t.active_page);
  return out;
}

}  // namespace

TerminalWorkspaceStore merge_terminal_layouts(const TerminalWorkspaceStore& base, const TerminalWorkspaceStore& ours,
                                              const TerminalWorkspaceStore& theirs) {
  TerminalWorkspaceStore out;
  out.version = pick(base.version, ours.version, theirs.version);
  std::set<std::string> keys;
  for (const auto* s : {&base, &ours, &theirs})
    for (const auto& [k, _] : s->workspaces) keys.insert(k);
  // Serves as the base when both sides added the same key. It is allocated once and not freed, so
  // no destructor runs for it at exit.
  static const auto& kNone = *new WorkspaceTerminals;
  for (const auto& key : keys) {
    auto find = [&](const TerminalWorkspaceStore& s) -> const WorkspaceTerminals* {
      auto it = s.workspaces.find(key);
      return it == s.workspaces.end() ? nullptr : &it->second;
    };
    const WorkspaceTerminals* b = find(base);
    const WorkspaceTerminals* o = find(ours);
    const WorkspaceTerminals* t = find(theirs);
    auto same = [](const WorkspaceTerminals* x, const WorkspaceTerminals* y) {
      return (!x && !y) || (x && y && *x == *y);
    };
    const WorkspaceTerminals* chosen = nullptr;
    std::optional<WorkspaceTerminals> merged;
    // Two absent entries count as the same. A workspace we dropped and they left alone takes the
    // next branch, where `o` is null, and so stays out of the result.
    if (same(b, o)) chosen = t;
    else if (same(b, t)) chosen = o;
    else if (!o) chosen = t;  // we dropped it, they changed it
    else if (!t) chosen = o;
    else merged = merge_workspace(b ? *b : kNone, *o, *t);
    if (merged) out.workspaces.emplace(key, std::move(*merged));
    else if (chosen) out.workspaces.emplace(key, *chosen);
  }
  // Runs on workspaces copied whole as well as on merged ones.
  for (auto& [k, ws] : out.workspaces) ws.normalize();
  return out;
}

}  // namespace mirvane::core
