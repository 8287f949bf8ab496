/*
 * Edits the pages, tabs and panes of a workspace in place. Pages are found by id with a linear
 * search, and an unknown page id makes an edit return false, an empty list or an empty optional.
 * Edits that take something away repair what they leave behind: a page that lost its last tab gets
 * a new one, the active tab index is brought back into range, and active_page is pointed at a page
 * that exists. The normalize methods bring a whole page or workspace, such as one just read, into
 * the same state.
 */
#include "core/model/terminal_model/terminal_pages.h"

#include "base/utf8.h"

#include <algorithm>

namespace mirvane::core {

namespace {

// After a tab left a page at index `i`: the active tab stays on the same tab
// where it can, and a page left without tabs gets a new one.
void repair_after_tab_removal(TerminalPage& page, size_t i) {
  if (page.tabs.empty()) {
    page.tabs.push_back(TerminalTab::make(page.cwd));
    page.active_tab = 0;
  } else if (page.active_tab >= page.tabs.size()) {
    // Also right when an earlier tab left: with 3 tabs and tab 2 active, removing tab 0 gives 1,
    // still the same tab. Removing tab 2 itself makes the new last tab active.
    page.active_tab = page.tabs.size() - 1;
  } else if (i < page.active_tab) {
    // With 4 tabs and tab 2 active, removing tab 0 gives 1. If the active tab itself left, the
    // index stays and now means the tab after it.
    --page.active_tab;
  }
}

// Gives tabs.end() for an unknown id. The iterator must not be used after tabs are added to or
// erased from the page.
std::vector<TerminalTab>::iterator tab_in(TerminalPage& page, std::string_view tab_id) {
  return std::find_if(page.tabs.begin(), page.tabs.end(), [&](const TerminalTab& t) { return t.id == tab_id; });
}

}  // namespace

TerminalPage TerminalPage::make(std::string name, std::optional<std::filesystem::path> cwd) {
  TerminalPage page;
  // Made before `cwd` is moved into the page below, while it still holds the path.
  page.tabs.push_back(TerminalTab::make(cwd));
  page.id = new_layout_id();
  page.name = std::move(name);
  page.cwd = std::move(cwd);
  return page;
}

void TerminalPage::normalize() {
  if (tabs.empty()) {
    tabs.push_back(TerminalTab::make(cwd));
    active_tab = 0;
  } else if (active_tab >= tabs.size()) {
    active_tab = tabs.size() - 1;
  }
  for (auto& tab : tabs) tab.normalize();
}

bool TerminalPage::has_custom_name() const {
  // A stored flag decides; only a page without one is judged by whether its name looks automatic.
  if (custom_name) return *custom_name;
  return !is_automatic_page_name(name, cwd);
}

size_t TerminalPage::add_tab() {
  tabs.push_back(TerminalTab::make(cwd));
  active_tab = tabs.size() - 1;
  return active_tab;
}

bool TerminalPage::move_tab(size_t from, size_t to) {
  const size_t n = tabs.size();
  if (n <= 1 || from >= n) return false;
  // A position past the end means the last one. `to` counts in the finished order: moving a from 0
  // to 2 in a, b, c gives b, c, a.
  const size_t t = std::min(to, n - 1);
  if (t == from) return false;
  std::optional<std::string> active;
  // Remembered by id, because the move shifts indices; the index is looked up again afterwards.
  if (active_tab < n) active = tabs[active_tab].id;
  TerminalTab moved = std::move(tabs[from]);
  tabs.erase(tabs.begin() + static_cast<ptrdiff_t>(from));
  tabs.insert(tabs.begin() + static_cast<ptrdiff_t>(t), std::move(moved));
  if (active) active_tab = static_cast<uint64_t>(tab_in(*this, *active) - tabs.begin());
  return true;
}

TerminalPage TerminalPage::duplicate(std::string new_name) const {
  TerminalPage copy;
  for (const auto& t : tabs) copy.tabs.push_back(t.duplicate());
  if (copy.tabs.empty()) copy.tabs.push_back(TerminalTab::make(cwd));
  copy.id = new_layout_id();
  copy.name = std::move(new_name);
  // Stored as a definite value, since the automatic check could judge the new name differently
  // from the old one.
  copy.custom_name = has_custom_name();
  copy.cwd = cwd;
  copy.active_tab = std::min<uint64_t>(active_tab, copy.tabs.size() - 1);
  return copy;
}

void TerminalPage::collect_pane_ids(std::vector<std::string>& out) const {
  for (const auto& t : tabs) t.collect_pane_ids(out);
}

std::vector<std::string> TerminalPage::pane_ids() const {
  std::vector<std::string> out;
  collect_pane_ids(out);
  return out;
}

void WorkspaceTerminals::normalize() {
  for (auto& p : pages) p.normalize();
  if (pages.empty()) {
    active_page.reset();
  } else if (!active_page || !page(*active_page)) {
    active_page = pages.front().id;
  }
}

std::string WorkspaceTerminals::add_page(std::optional<std::string> name, std::optional<std::filesystem::path> cwd) {
  std::string trimmed = name ? std::string(base::trim_unicode_space(*name)) : std::string();
  const bool custom = !trimmed.empty();
  TerminalPage p = TerminalPage::make(custom ? std::move(trimmed) : default_shell_name(), std::move(cwd));
  p.custom_name = custom;
  std::string id = p.id;
  pages.push_back(std::move(p));
  active_page = id;
  return id;
}

// The pointer leads into the pages vector, so it must not be kept across adding, removing or
// reordering pages.
TerminalPage* WorkspaceTerminals::page(std::string_view page_id) {
  auto it = std::find_if(pages.begin(), pages.end(), [&](const TerminalPage& p) { return p.id == page_id; });
  return it == pages.end() ? nullptr : &*it;
}

const TerminalPage* WorkspaceTerminals::page(std::string_view page_id) const {
  return const_cast<WorkspaceTerminals*>(this)->page(page_id);
}

TerminalPage* WorkspaceTerminals::active_page_mut() { return active_page ? page(*active_page) : nullptr; }

const TerminalPage* WorkspaceTerminals::active_page_ref() const { return active_page ? page(*active_page) : nullptr; }

std::vector<std::string> WorkspaceTerminals::remove_page(std::string_view page_id) {
  auto it = std::find_if(pages.begin(), pages.end(), [&](const TerminalPage& p) { return p.id == page_id; });
  if (it == pages.end()) return {};
  std::vector<std::string> panes = it->pane_ids();
  pages.erase(it);
  // Makes the first page active if the active one was removed, and clears active_page when no page
  // is left.
  normalize();
  return panes;
}

bool WorkspaceTerminals::rename_page(std::string_view page_id, std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  TerminalPage* p = page(page_id);
  if (!p) return false;
  if (trimmed.empty()) {
    // Blank text keeps the present name but no longer counts it as custom.
    p->custom_name = false;
  } else {
    p->name = std::string(trimmed);
    p->custom_name = true;
  }
  return true;
}

bool WorkspaceTerminals::set_page_cwd(std::string_view page_id, std::optional<std::filesystem::path> cwd) {
  TerminalPage* p = page(page_id);
  if (!p) return false;
  p->cwd = std::move(cwd);
  return true;
}

std::optional<std::string> WorkspaceTerminals::duplicate_page(std::string_view page_id) {
  auto it = std::find_if(pages.begin(), pages.end(), [&](const TerminalPage& p) { return p.id == page_id; });
  if (it == pages.end()) return std::nullopt;
  TerminalPage copy = it->duplicate(it->has_custom_name() ? it->name + " copy" : default_shell_name());
  std::string id = copy.id;
  pages.insert(std::next(it), std::move(copy));
  active_page = id;
  return id;
}

bool WorkspaceTerminals::move_page(std::string_view page_id, size_t to) {
  const size_t n = pages.size();
  if (n <= 1) return false;
  auto it = std::find_if(pages.begin(), pages.end(), [&](const TerminalPage& p) { return p.id == page_id; });
  if (it == pages.end()) return false;
  const size_t p = static_cast<size_t>(it - pages.begin());
  const size_t t = std::min(to, n - 1);
  if (t == p) return false;
  TerminalPage moved = std::move(*it);
  pages.erase(it);
  pages.insert(pages.begin() + static_cast<ptrdiff_t>(t), std::move(moved));
  // active_page holds an id, not an index, so a new order needs no repair here as it does in
  // move_tab.
  return true;
}

bool WorkspaceTerminals::move_tab_to_page(std::string_view source_page, std::string_view tab_id,
                                          std::string_view target_page) {
  if (source_page == target_page) return false;
  TerminalPage* target = page(target_page);
  TerminalPage* source = page(source_page);
  if (!target || !source) return false;
  auto it = tab_in(*source, tab_id);
  if (it == source->tabs.end()) return false;
  const size_t i = static_cast<size_t>(it - source->tabs.begin());
  TerminalTab moved = std::move(*it);
  source->tabs.erase(it);
  // The source page stays even when its only tab has moved away; it gets a new tab instead.
  repair_after_tab_removal(*source, i);
  target->tabs.push_back(std::move(moved));
  target->active_tab = target->tabs.size() - 1;
  active_page = std::string(target_page);
  return true;
}

// Moves a tiled or floating pane into `target_tab`, or into a new tab when that is empty or not
// found on the target page. The checks come first and return false with nothing changed; once the
// pane has been taken out, the move runs to its end. The pane keeps its id, and its new tab and
// page become active.
bool WorkspaceTerminals::move_pane(std::string_view source_page, std::string_view source_tab,
                                   std::string_view pane_id, std::string_view target_page,
                                   const std::optional<std::string>& target_tab) {
  const bool same_page = source_page == target_page;
  if (same_page && target_tab && *target_tab == source_tab) return false;
  TerminalPage* target = page(target_page);
  if (!target) return false;
  TerminalPage* source = page(source_page);
  if (!source) return false;
  auto tab = tab_in(*source, source_tab);
  if (tab == source->tabs.end()) return false;
  // Moving the only pane of a tab to a new tab on the same page would just trade one single-pane
  // tab for another.
  if (same_page && !target_tab && tab->root.leaf_count() == 1 && tab->floating_panes.empty()) return false;
  const bool floating = tab->floating(pane_id) != nullptr;
  if (!floating && !tab->root.contains_leaf(pane_id)) return false;

  // Where the pane goes, checked before anything changes: a target tab at
  // its depth limit takes no more panes.
  auto anchor_of = [](const TerminalTab& t) {
    // The focused pane may be a floating one, which is not in the split tree, so the first leaf
    // stands in.
    return t.root.contains_leaf(t.focused_pane) ? t.focused_pane : t.root.first_leaf_id();
  };
  std::optional<std::string> target_tab_id;
  if (target_tab && tab_in(*target, *target_tab) != target->tabs.end()) {
    // The trial insert runs on a copy, so a refusal leaves the real tab as it is.
    TerminalTab probe = *tab_in(*target, *target_tab);
    if (!probe.root.insert_beside(anchor_of(probe), PaneNode::leaf(""), PaneDropZone::Right)) return false;
    target_tab_id = *target_tab;
  }

  PaneNode moved;
  const bool had_focus = tab->focused_pane == pane_id;
  if (floating) {
    auto f = std::find_if(tab->floating_panes.begin(), tab->floating_panes.end(),
                          [&](const FloatingPane& p) { return p.id == pane_id; });
    moved = PaneNode::leaf(f->id, f->cwd, f->title);
    tab->floating_panes.erase(f);
    if (had_focus) tab->focused_pane = tab->root.first_leaf_id();
    tab->normalize();
  } else {
    PaneDetach d = PaneNode::detach_leaf(std::move(tab->root), pane_id);
    // `removed` is set because contains_leaf was checked above. The root has been moved out, so
    // the branches below must refill it or drop the tab.
    moved = std::move(*d.removed);
    if (d.tree) {
      tab->root = std::move(*d.tree);
      if (had_focus) tab->focused_pane = tab->root.first_leaf_id();
      tab->normalize();
    } else if (!tab->floating_panes.empty()) {
      // No tiled pane is left, so the last floating pane becomes the root and takes the focus.
      FloatingPane top = std::move(tab->floating_panes.back());
      tab->floating_panes.pop_back();
      tab->focused_pane = top.id;
      tab->root = PaneNode::leaf(std::move(top.id), std::move(top.cwd), std::move(top.title));
      tab->zoomed_pane.reset();
      tab->normalize();
    } else {
      const size_t i = static_cast<size_t>(tab - source->tabs.begin());
      source->tabs.erase(tab);
      repair_after_tab_removal(*source, i);
    }
  }

  const std::string moved_id = moved.id;
  // Looked up again, because on the same page the source tab may have been erased, which shifts
  // the tabs and ends the use of older iterators.
  auto into = target_tab_id ? tab_in(*target, *target_tab_id) : target->tabs.end();
  if (into != target->tabs.end()) {
    // The trial above has already accepted the same insert, and the target tab has not changed
    // since.
    into->root.insert_beside(anchor_of(*into), std::move(moved), PaneDropZone::Right);
    into->focused_pane = moved_id;
    into->zoomed_pane.reset();
    into->normalize();
    target->active_tab = static_cast<uint64_t>(into - target->tabs.begin());
  } else {
    TerminalTab fresh;
    fresh.id = new_layout_id();
    fresh.root = std::move(moved);
    fresh.focused_pane = moved_id;
    target->tabs.push_back(std::move(fresh));
    target->active_tab = target->tabs.size() - 1;
  }
  active_page = std::string(target_page);
  return true;
}

std::vector<TerminalPageSummary> WorkspaceTerminals::page_summaries() const {
  std::vector<TerminalPageSummary> out;
  for (const auto& p : pages) out.push_back({p.id, p.name, p.cwd});
  return out;
}

std::string WorkspaceTerminals::ensure_active_page(std::optional<std::filesystem::path> cwd) {
  // After this active_page is empty only if there are no pages, so `cwd` is used only for the
  // first page of an empty workspace.
  normalize();
  if (active_page) return *active_page;
  return add_page(std::nullopt, std::move(cwd));
}

}  // namespace mirvane::core
