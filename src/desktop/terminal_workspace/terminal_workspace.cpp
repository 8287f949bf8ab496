/*
 * Keeps one workspace's pages, tabs and panes and carries changes from the layout to the screen
 * and to storage. A typical change edits the store in holder_, makes sure the active tab's panes
 * have views, moves the focus, saves and asks the host to redraw. terminals_ holds the live state
 * of panes that were given a view, apart from the layout. Saves and syncs go through runner_,
 * whose job works on copies and returns a closure that applies the result; generation_,
 * pending_save_ and in_flight_ stop a sync from replacing a newer change.
 */
#include "desktop/terminal_workspace/terminal_workspace.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "core/model/i18n/i18n.h"
#include "core/links/pty_host/agent_kind.h"
#include "core/model/terminal_model/terminal_titles.h"
#include "platform/home_dir.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace mirvane::desktop {

namespace {

constexpr size_t kClosedTabsKept = 20;

// A layout's JSON text, the empty text when it cannot be written.
std::string layout_text(const core::WorkspaceTerminals& layout) {
  auto text = base::codec::to_json(layout);
  return text.ok() ? std::move(text).value() : std::string();
}

// Returns whether the field changed. An empty value is taken too and clears the field, so in apply
// a status can end as well as change.
template <class T>
bool take(std::optional<T>& field, const std::optional<T>& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

namespace {

// Goes down the tree, listing each split before the ones inside it, and hands each child its part
// of the area. A horizontal split of an 800 wide area at ratio 0.25 gives the first child 200 and
// the second 600, starting 200 further right. Leaves, and nodes without exactly two children, add
// nothing.
void collect_gutters(const core::PaneNode& node, core::PaneRect area, std::vector<SplitGutter>& out) {
  if (node.is_leaf() || node.children.size() != 2) return;
  const float r = core::clamp_f32(node.ratio, 0.15f, 0.85f);
  out.push_back(SplitGutter{node.id, node.axis, area, r});
  core::PaneRect a = area, b = area;
  if (node.axis == core::SplitAxis::horizontal) {
    a.width = area.width * r;
    b.x = area.x + a.width;
    b.width = area.width - a.width;
  } else {
    a.height = area.height * r;
    b.y = area.y + a.height;
    b.height = area.height - a.height;
  }
  collect_gutters(node.first(), a, out);
  collect_gutters(node.second(), b, out);
}

}  // namespace

std::vector<SplitGutter> split_gutters(const core::PaneNode& root, core::PaneRect area) {
  std::vector<SplitGutter> out;
  collect_gutters(root, area, out);
  return out;
}

// Returns whether anything differs, so callers can redraw only on a change. A missing or empty
// title and a missing agent leave the old value, while status, status kind and exited follow the
// metadata even when it has none.
bool PaneTerminal::apply(const core::MuxMeta& meta) {
  bool changed = false;
  if (meta.title && !meta.title->empty() && *meta.title != title) {
    title = *meta.title;
    changed = true;
  }
  if (meta.agent && meta.agent != agent) {
    agent = meta.agent;
    changed = true;
  }
  // take stands first in the expression: with changed in front, || would skip the assignment once
  // an earlier field had changed.
  changed = take(status, meta.status) || changed;
  changed = take(status_kind, meta.status_kind) || changed;
  if (exited != meta.exited) {
    exited = meta.exited;
    changed = true;
  }
  return changed;
}

// key_ is computed from the member workspace_id_, since the parameter is already moved from. That
// needs workspace_id_ to be declared before key_ in the class, as members are initialized in the
// order of declaration.
TerminalWorkspace::TerminalWorkspace(core::TerminalLayoutHolder holder, std::optional<std::string> workspace_id,
                                     std::optional<std::filesystem::path> project_folder,
                                     TerminalWorkspaceHost& host, WorkRunner runner,
                                     SessionLister sessions, std::optional<TerminalDevice> device)
    : holder_(std::move(holder)),
      workspace_id_(std::move(workspace_id)),
      key_(core::terminal_workspace_key(workspace_id_)),
      project_folder_(std::move(project_folder)),
      host_(host),
      runner_(std::move(runner)),
      list_sessions_(std::move(sessions)),
      device_(std::move(device)) {}

std::optional<std::string> TerminalWorkspace::device_id() const {
  if (!device_) return std::nullopt;
  return device_->id;
}

// Tries the focused pane's folder, then the page's, then the project folder and, for a local
// workspace, the home folder. The folder stays empty when none of these is known.
TerminalLocation TerminalWorkspace::active_location() const {
  TerminalLocation at{device_id(), std::nullopt};
  if (const core::TerminalPage* page = active_page()) {
    if (page->active_tab < page->tabs.size()) {
      const core::TerminalTab& tab = page->tabs[page->active_tab];
      at.folder = tab.pane_cwd(tab.focused_pane);
    }
    if (!at.folder) at.folder = page->cwd;
    if (at.folder) return at;
  }
  // The project folder is passed on unchecked, because a path on the device cannot be tested
  // against this machine's file system.
  if (device_) {
    at.folder = project_folder_;
    return at;
  }
  std::error_code ec;
  if (project_folder_ && std::filesystem::is_directory(*project_folder_, ec)) at.folder = project_folder_;
  else at.folder = default_folder();
  return at;
}

const core::WorkspaceTerminals* TerminalWorkspace::shown() const { return holder_.store().workspace(workspace_id_); }

core::WorkspaceTerminals& TerminalWorkspace::shown_mut() { return holder_.store().workspace_mut(workspace_id_); }

const core::TerminalPage* TerminalWorkspace::active_page() const {
  const auto* ws = shown();
  return ws ? ws->active_page_ref() : nullptr;
}

const core::TerminalTab* TerminalWorkspace::active_tab() const {
  const auto* page = active_page();
  if (!page || page->active_tab >= page->tabs.size()) return nullptr;
  return &page->tabs[page->active_tab];
}

core::TerminalPage* TerminalWorkspace::active_page_mut() {
  if (!shown()) return nullptr;
  return shown_mut().active_page_mut();
}

core::TerminalTab* TerminalWorkspace::active_tab_mut() {
  auto* page = active_page_mut();
  if (!page || page->active_tab >= page->tabs.size()) return nullptr;
  return &page->tabs[page->active_tab];
}

std::optional<std::filesystem::path> TerminalWorkspace::default_folder() const {
  if (device_) return std::nullopt;  // the device decides
  // The home folder, when it is an existing folder.
  auto home = platform::home_dir();
  std::error_code ec;
  if (home.ok() && std::filesystem::is_directory(*home, ec)) return std::move(home).value();
  return std::nullopt;
}

// The common end of many layout changes. Views come before the focus, because focus_active_pane
// only focuses a pane that has an entry in terminals_. Callers pass true when pages or tabs came
// or went, and false for a mere change of selection, which can wait for the debounce.
void TerminalWorkspace::refresh(bool save_now) {
  ensure_active_tab_views();
  focus_active_pane();
  if (save_now) save_layout();
  else schedule_save();
  host_.redraw();
}

// ---- pages ----

void TerminalWorkspace::ensure_page() {
  const bool had = active_page() != nullptr;
  shown_mut().ensure_active_page(default_folder());
  ensure_active_tab_views();
  focus_active_pane();
  if (!had) save_layout();
  host_.redraw();
}

std::string TerminalWorkspace::add_page(std::optional<std::filesystem::path> folder) {
  std::string id = shown_mut().add_page(std::nullopt, folder ? std::move(folder) : default_folder());
  refresh(true);
  return id;
}

void TerminalWorkspace::select_page(const std::string& page_id) {
  auto& ws = shown_mut();
  if (!ws.page(page_id) || ws.active_page == page_id) return;
  ws.active_page = page_id;
  refresh(false);
}

void TerminalWorkspace::remove_page(const std::string& page_id) {
  auto& ws = shown_mut();
  const std::vector<std::string> panes = ws.remove_page(page_id);
  ws.normalize();
  release_panes(panes);
  if (page_rename_ && page_rename_->page_id == page_id) finish_page_rename(false);
  refresh(true);
}

// ---- tabs ----

void TerminalWorkspace::new_tab_in_active_page() {
  shown_mut().ensure_active_page(default_folder());
  if (auto* page = active_page_mut()) page->add_tab();
  refresh(true);
}

void TerminalWorkspace::select_tab(size_t index) {
  auto* page = active_page_mut();
  if (!page || index >= page->tabs.size()) return;
  page->active_tab = index;
  refresh(false);
}

// Closes the given tab, or the active one when no index is given, and keeps a copy for
// reopen_closed_tab. The active index is then corrected: with four tabs and tab 2 active, closing
// tab 0 makes it 1, which is still the same tab, and closing tab 2 leaves it at 2, now the former
// tab 3.
void TerminalWorkspace::close_tab(std::optional<size_t> index) {
  auto* page = active_page_mut();
  if (!page) return;
  const size_t at = index.value_or(page->active_tab);
  const size_t n = page->tabs.size();
  if (at >= n) return;
  core::TerminalTab closed = std::move(page->tabs[at]);
  page->tabs.erase(page->tabs.begin() + static_cast<std::ptrdiff_t>(at));
  if (n == 1) {
    // The last tab is replaced by a fresh one in the page's folder, so the page is not left empty.
    page->tabs.push_back(core::TerminalTab::make(page->cwd));
    page->active_tab = 0;
  } else if (page->active_tab >= n - 1) {
    page->active_tab = n - 2;
  } else if (at < page->active_tab) {
    page->active_tab -= 1;
  }
  const std::string page_id = page->id;
  release_panes(closed.pane_ids());
  const bool full = closed_tabs_.size() >= kClosedTabsKept;
  // release_panes has just ended the sessions of these panes, so the record is a duplicate of the
  // tab rather than the tab itself.
  closed_tabs_.push_back(ClosedTab{key_, page_id, closed.duplicate()});
  if (full) closed_tabs_.erase(closed_tabs_.begin());
  refresh(true);
}

// Looks from the newest record back for one of this workspace and does nothing when there is none.
// The tab returns to the page it came from, or to the active page when that one is gone, and
// becomes that page's last and active tab.
void TerminalWorkspace::reopen_closed_tab() {
  auto it = std::find_if(closed_tabs_.rbegin(), closed_tabs_.rend(),
                         [&](const ClosedTab& c) { return c.workspace_key == key_; });
  if (it == closed_tabs_.rend()) return;
  ClosedTab record = std::move(*it);
  closed_tabs_.erase(std::next(it).base());
  auto& ws = shown_mut();
  core::TerminalPage* page = ws.page(record.page_id);
  if (page) ws.active_page = page->id;
  else page = ws.active_page_mut();
  if (page) {
    page->tabs.push_back(std::move(record.tab));
    page->active_tab = page->tabs.size() - 1;
  }
  refresh(true);
}

// ---- panes ----

void TerminalWorkspace::split_active_pane(core::SplitAxis axis) { split(std::nullopt, axis); }

void TerminalWorkspace::split_pane(const std::string& pane_id, core::SplitAxis axis) { split(pane_id, axis); }

void TerminalWorkspace::split(const std::optional<std::string>& pane_id, core::SplitAxis axis) {
  // A pane without a folder opens in the page's folder, else in the home
  // folder when it is there.
  const auto folder = default_folder();
  auto& ws = shown_mut();
  // The split of a named pane needs its page; the action makes one.
  if (!pane_id) ws.ensure_active_page(folder);
  auto* page = ws.active_page_mut();
  if (!page) return;
  const auto offered = page->cwd ? page->cwd : folder;
  auto* tab = active_tab_mut();
  if (!tab) return;
  const auto made = pane_id ? tab->split_pane(*pane_id, axis, offered) : tab->split_focused_pane(axis, offered);
  if (!made) return;
  const auto cwd = tab->root.leaf_cwd(*made);
  ensure_view(*made, cwd ? cwd : offered);
  host_.focus_view(*made);
  save_layout();
  host_.redraw();
}

void TerminalWorkspace::close_pane(const std::string& pane_id) {
  auto* tab = active_tab_mut();
  if (!tab) return;
  if (!tab->close_pane(pane_id)) {
    close_tab();
    return;
  }
  if (terminals_.erase(pane_id)) host_.drop_view(pane_id);
  host_.kill_session(device_id(), pane_id);
  focus_active_pane();
  save_layout();
  host_.redraw();
}

void TerminalWorkspace::close_focused_pane() {
  const auto* tab = active_tab();
  if (!tab) return;
  if (tab->root.leaf_count() + tab->floating_panes.size() < 2) return close_tab();
  // A copy, since close_pane takes a reference and closing can change focused_pane itself.
  const std::string focused = tab->focused_pane;
  close_pane(focused);
}

void TerminalWorkspace::toggle_zoom() {
  auto* tab = active_tab_mut();
  if (!tab) return;
  const auto before = tab->zoomed_pane;
  tab->toggle_zoom();
  if (tab->zoomed_pane == before) return;
  focus_active_pane();
  schedule_save();
  host_.redraw();
}

void TerminalWorkspace::toggle_pane_zoom(const std::string& pane_id) {
  auto* tab = active_tab_mut();
  if (!tab || !tab->root.contains_leaf(pane_id)) return;
  tab->focused_pane = pane_id;
  toggle_zoom();
}

void TerminalWorkspace::equalize_panes() {
  auto* tab = active_tab_mut();
  if (!tab) return;
  tab->root.equalize();
  save_layout();
  host_.redraw();
}

// The host is told even when the layout already names this pane as focused; saving and redrawing
// follow only a real change. Without an active tab the id goes straight to the host.
void TerminalWorkspace::focus_pane(const std::string& pane_id) {
  auto* tab = active_tab_mut();
  if (!tab) return host_.focus_view(pane_id);
  bool changed = tab->raise_floating_pane(pane_id);
  if (tab->contains_pane(pane_id) && tab->focused_pane != pane_id) {
    tab->focused_pane = pane_id;
    changed = true;
  }
  host_.focus_view(pane_id);
  if (!changed) return;
  schedule_save();
  host_.redraw();
}

void TerminalWorkspace::focus_pane_in_direction(core::PaneDirection direction) {
  const auto* tab = active_tab();
  if (!tab || tab->zoomed_pane) return;
  const auto next = tab->root.neighbor_in_direction(tab->focused_pane, direction);
  if (next) focus_pane(*next);
}

void TerminalWorkspace::focus_pane_by_offset(int64_t offset) {
  auto* tab = active_tab_mut();
  if (!tab) return;
  const auto next = tab->root.leaf_after(tab->focused_pane, offset);
  if (!next) return;
  if (tab->zoomed_pane) tab->zoomed_pane = *next;
  focus_pane(*next);
}

void TerminalWorkspace::float_pane(const std::string& pane_id) {
  auto* tab = active_tab_mut();
  if (!tab || !tab->float_pane(pane_id)) return;
  host_.focus_view(pane_id);
  save_layout();
  host_.redraw();
}

void TerminalWorkspace::dock_floating_pane(const std::string& pane_id) {
  auto* tab = active_tab_mut();
  if (!tab || !tab->dock_floating_pane(pane_id)) return;
  host_.focus_view(pane_id);
  save_layout();
  host_.redraw();
}

void TerminalWorkspace::set_floating_minimized(const std::string& pane_id, bool minimized) {
  auto* tab = active_tab_mut();
  if (!tab || !tab->set_floating_minimized(pane_id, minimized)) return;
  focus_active_pane();
  save_layout();
  host_.redraw();
}

void TerminalWorkspace::move_floating_pane(const std::string& pane_id, float x, float y) {
  auto* tab = active_tab_mut();
  if (!tab) return;
  for (auto& f : tab->floating_panes) {
    if (f.id != pane_id) continue;
    const core::FloatingPane before = f;
    f.x = x;
    f.y = y;
    core::floating_pane_clamp_rect(f);
    // Compared after clamping, so pushing a pane further against its limit neither saves nor
    // redraws.
    if (f == before) return;
    schedule_save();
    host_.redraw();
    return;
  }
}

void TerminalWorkspace::resize_floating_pane(const std::string& pane_id, float width, float height) {
  auto* tab = active_tab_mut();
  if (!tab) return;
  for (auto& f : tab->floating_panes) {
    if (f.id != pane_id) continue;
    const core::FloatingPane before = f;
    f.width = width;
    f.height = height;
    core::floating_pane_clamp_rect(f);
    if (f == before) return;
    schedule_save();
    host_.redraw();
    return;
  }
}

void TerminalWorkspace::set_split_ratio(const std::string& split_id, float ratio) {
  auto* tab = active_tab_mut();
  if (!tab || !tab->root.set_split_ratio(split_id, ratio)) return;
  schedule_save();
  host_.redraw();
}

// A pane whose tab was not shown yet has no entry here and no view to drop, but its session may
// still be running, so the kill is sent either way.
void TerminalWorkspace::release_panes(const std::vector<std::string>& pane_ids) {
  for (const auto& id : pane_ids) {
    if (terminals_.erase(id)) host_.drop_view(id);
    host_.kill_session(device_id(), id);
  }
}

// The old entry has to go first, because ensure_view returns at once for a pane that has one. No
// session is killed here; the restart flag leaves that matter to make_view.
void TerminalWorkspace::restart_pane_shell(const std::string& pane_id) {
  const std::optional<std::filesystem::path> folder = pane_cwd(pane_id);
  if (terminals_.erase(pane_id)) host_.drop_view(pane_id);
  ensure_view(pane_id, folder, true);
  host_.focus_view(pane_id);
  host_.redraw();
}

// ---- views and focus ----

void TerminalWorkspace::ensure_view(const std::string& pane_id, const std::optional<std::filesystem::path>& folder,
                                    bool restart) {
  if (terminals_.contains(pane_id)) return;
  PaneTerminal t;
  t.title = core::default_shell_name();
  if (auto s = sessions_.find(pane_id); s != sessions_.end()) t.apply(s->second);
  if (auto agent = core::agent_kind_in_text(t.title)) t.agent = std::string(*agent);
  // The entry is stored before the view is made, so a failed start leaves its message in it. As
  // the entry stays, ensure_view does not try again; restart_pane_shell does.
  auto& entry = terminals_.emplace(pane_id, std::move(t)).first->second;
  if (auto made = host_.make_view(pane_id, folder, restart); !made.ok())
    entry.failure = core::i18n_translate_fmt("Failed to start a shell: {err}", {{"err", made.error().full()}});
}

// Panes of other tabs get no view here and wait until their tab is active. The list is complete
// before the first view is made, so the layout is not being walked while the host runs.
void TerminalWorkspace::ensure_active_tab_views() {
  const auto* page = active_page();
  const auto* tab = active_tab();
  if (!page || !tab) return;
  std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> panes;
  for (const auto& id : tab->root.leaf_ids()) {
    auto cwd = tab->root.leaf_cwd(id);
    panes.emplace_back(id, cwd ? cwd : page->cwd);
  }
  for (const auto& f : tab->floating_panes) panes.emplace_back(f.id, f.cwd ? f.cwd : page->cwd);
  for (const auto& [id, cwd] : panes) ensure_view(id, cwd);
}

void TerminalWorkspace::focus_active_pane() {
  const auto* tab = active_tab();
  if (!tab || !terminals_.contains(tab->focused_pane)) return host_.focus_view(std::nullopt);
  host_.focus_view(tab->focused_pane);
}

// ---- terminal events ----

void TerminalWorkspace::terminal_exited(const std::string& pane_id) {
  auto it = terminals_.find(pane_id);
  if (it == terminals_.end()) return;
  it->second.exited = true;
  host_.redraw();
}

// Searches all pages, since a shell can end in a tab that is not shown. When the tab cannot drop
// the pane alone, the tab goes, and the page too if that was its only tab; no record is kept for
// reopening. It returns right after the change, as the loops would otherwise run on over an
// altered layout.
void TerminalWorkspace::close_ended_pane(const std::string& pane_id) {
  if (!shown()) return;
  for (core::TerminalPage& page : shown_mut().pages) {
    for (size_t at = 0; at < page.tabs.size(); ++at) {
      core::TerminalTab& tab = page.tabs[at];
      if (!tab.contains_pane(pane_id)) continue;
      if (tab.close_pane(pane_id)) {
        release_panes({pane_id});
        refresh(true);
        return;
      }
      if (page.tabs.size() == 1) {
        const std::string page_id = page.id;
        return remove_page(page_id);
      }
      page.tabs.erase(page.tabs.begin() + static_cast<std::ptrdiff_t>(at));
      // With three tabs and tab 2 active, closing tab 0 or tab 2 gives 1. An active index of 0 is
      // not lowered, since at least one tab is left here.
      if (at < page.active_tab || page.active_tab >= page.tabs.size()) page.active_tab -= 1;
      release_panes({pane_id});
      refresh(true);
      return;
    }
  }
}

void TerminalWorkspace::terminal_title_changed(const std::string& pane_id, const std::string& title) {
  auto it = terminals_.find(pane_id);
  if (it == terminals_.end()) return;
  it->second.title = title;
  if (!it->second.agent)
    if (auto agent = core::agent_kind_in_text(title)) it->second.agent = std::string(*agent);
  host_.redraw();
}

void TerminalWorkspace::terminal_meta_changed(const std::string& pane_id, const core::MuxMeta& meta) {
  auto it = terminals_.find(pane_id);
  if (it == terminals_.end()) return;
  if (it->second.apply(meta)) host_.redraw();
}

// ---- saving and reloading ----

void TerminalWorkspace::save_layout() {
  // The new number makes a running sync out of date. An immediate save also covers a change that
  // was waiting, so the debounce is stopped.
  ++generation_;
  if (pending_save_) host_.stop_debounce();
  pending_save_ = false;
  if (in_flight_) {
    // One write at a time: the running one was given its copy before this change, so another
    // follows when it is done.
    save_again_ = true;
    return;
  }
  start_save();
}

// Writes nothing itself. pending_save_ stays set until save_layout runs, and meanwhile syncs
// neither start reading a layout nor adopt one.
void TerminalWorkspace::schedule_save() {
  ++generation_;
  pending_save_ = true;
  host_.start_debounce();
}

// The job gets copies of the base and of the current layout, because both can change here while it
// merges. save_again_ is cleared before the copies are made, so a save asked for after this point
// brings another write.
void TerminalWorkspace::start_save() {
  in_flight_ = true;
  save_again_ = false;
  auto base = std::make_shared<core::TerminalWorkspaceStore>(holder_.base());
  auto sent = std::make_shared<core::TerminalWorkspaceStore>(holder_.store());
  // The closure may run after this object is gone. The weak pointer then fails to lock and no
  // member is touched; sync_once does the same.
  std::weak_ptr<bool> alive = alive_;
  runner_([this, base, sent, alive]() -> std::function<void()> {
    auto merged = std::make_shared<base::Result<core::TerminalWorkspaceStore>>(
        core::TerminalLayoutHolder::merge_save(*base, *sent));
    return [this, merged, sent, alive] {
      if (!alive.lock()) return;
      in_flight_ = false;
      if (merged->ok()) {
        failing_ = false;
        holder_.saved(std::move(*merged).value(), *sent);
        drop_vanished_panes();
        ensure_active_tab_views();
        host_.redraw();
      } else if (!failing_) {
        failing_ = true;
        base::diag(core::i18n_translate_fmt("could not save the terminal layout: {err}",
                                            {{"err", merged->error().full()}}));
      }
      push_layout_to_device();
      if (save_again_) start_save();
    };
  });
}

void TerminalWorkspace::push_layout_to_device() {
  if (!device_ || !device_->put_layout) return;
  const core::WorkspaceTerminals* ws = shown();
  if (!ws) return;
  auto copy = std::make_shared<core::WorkspaceTerminals>(*ws);
  // Noted before it is sent, so that a later sync which reads the same text back sees no change.
  device_layout_json_[key_] = layout_text(*copy);
  auto put = device_->put_layout;
  auto workspace = workspace_id_;
  runner_([put, workspace, copy]() -> std::function<void()> {
    put(workspace, *copy);
    return [] {};
  });
}

// One sync at a time. The generation is noted before anything is read, and finish_sync compares it
// to tell whether the layout changed meanwhile. The sessions are listed even when a waiting change
// keeps the layout from being read.
void TerminalWorkspace::sync_once() {
  if (sync_running_) return;
  sync_running_ = true;
  const uint64_t generation = generation_;
  const bool pending = pending_save_;
  std::weak_ptr<bool> alive = alive_;
  SessionLister list = list_sessions_;
  auto get_layout = device_ ? device_->get_layout : nullptr;
  const bool local = !device_;
  auto workspace = workspace_id_;
  runner_([this, generation, alive, list, get_layout, local, pending, workspace]() -> std::function<void()> {
    auto sessions = std::make_shared<std::vector<core::MuxMeta>>(list ? list() : std::vector<core::MuxMeta>{});
    auto loaded = std::make_shared<std::optional<core::TerminalWorkspaceStore>>();
    auto device_layout = std::make_shared<std::optional<std::pair<std::string, core::WorkspaceTerminals>>>();
    // Nothing is read while a change waits to be written.
    if (local && !pending) *loaded = core::TerminalWorkspaceStore::load();
    if (get_layout && !pending) *device_layout = get_layout(workspace);
    return [this, loaded, device_layout, sessions, generation, alive] {
      if (!alive.lock()) return;
      finish_sync(std::move(*loaded), std::move(*device_layout), std::move(*sessions), generation);
    };
  });
}

// Drops views only and sends no kill, unlike release_panes: the pane left the layout through a
// merge or a sync, not through a close here. The panes of all pages are kept, not just those of
// the active one.
void TerminalWorkspace::drop_vanished_panes() {
  std::set<std::string> kept;
  if (const auto* ws = shown())
    for (const auto& page : ws->pages)
      for (const auto& id : page.pane_ids()) kept.insert(id);
  for (auto it = terminals_.begin(); it != terminals_.end();) {
    if (kept.contains(it->first)) {
      ++it;
      continue;
    }
    host_.drop_view(it->first);
    it = terminals_.erase(it);
  }
}

// Applies one sync. The session data replaces the earlier set as a whole, while a layout is
// adopted only when nothing changed here since the read began. All results share one redraw at the
// end.
void TerminalWorkspace::finish_sync(std::optional<core::TerminalWorkspaceStore> loaded,
                                    std::optional<std::pair<std::string, core::WorkspaceTerminals>> device_layout,
                                    std::vector<core::MuxMeta> sessions, uint64_t generation) {
  sync_running_ = false;
  bool changed = false;
  sessions_.clear();
  for (auto& s : sessions) {
    if (auto it = terminals_.find(s.id); it != terminals_.end()) changed = it->second.apply(s) || changed;
    sessions_.insert_or_assign(s.id, std::move(s));
  }
  // A layout read before the latest change, or while one waits to be
  // written, would put an older layout over it.
  const bool current = generation == generation_ && !pending_save_ && !in_flight_;
  // Compared with the base that saves merge against, so local edits on top of it do not count as a
  // difference.
  if (loaded && current && *loaded != holder_.base()) {
    holder_.adopt(std::move(*loaded));
    drop_vanished_panes();
    ensure_active_tab_views();
    changed = true;
  }
  // The device's layout of the shown workspace, when it has pages and
  // differs from what was last taken or sent.
  if (device_layout && current && device_layout->first == key_ && !device_layout->second.pages.empty()) {
    device_layout->second.normalize();
    std::string text = layout_text(device_layout->second);
    auto known = device_layout_json_.find(key_);
    if (known == device_layout_json_.end() || known->second != text) {
      device_layout_json_[key_] = std::move(text);
      shown_mut() = std::move(device_layout->second);
      drop_vanished_panes();
      ensure_active_tab_views();
      changed = true;
    }
  }
  if (changed) host_.redraw();
}

}  // namespace mirvane::desktop
