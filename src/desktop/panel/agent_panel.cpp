/*
 * Keeps one window's view of the hub state: the selected thread, the history of opened ones, the
 * chat tabs and what the sidebar shows. The state is read through state_ and changed through
 * write_, and either may give null. Opening goes through open_thread(), which records history,
 * asks for a remote thread's content and lets show_thread() switch the folder, add the tab and
 * select. The tab commands change the set from chat_tab_set_mut() and end in activate_chat_tab(),
 * which leads back to open_thread(). Listeners hear of changes through notify().
 */
#include "desktop/panel/agent_panel.h"

#include "desktop/mirror/mirror_state.h"
#include "core/model/desktop_core/chat_tabs.h"
#include "core/model/threads/thread_files.h"
#include "core/model/lookup/workspace_lookup.h"
#include "core/model/threads/worktree.h"
#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

// Indexed by the enum's value, so the order must follow SidebarSection. The names are also what
// prefs.tab stores: after a rename, a stored choice is no longer recognised.
constexpr std::array<std::string_view, 4> kSectionNames{"projects", "chats", "bots", "terminal"};

// A thread with member_of set belongs to another chat, so it does not count even when it names a
// bot.
bool is_bot_chat(const core::Thread& t) { return t.bot && !t.member_of; }

// The thread's workspace is `workspace` (none: no thread is in it).
bool in_workspace(const MirrorState& s, const core::Thread& t,
                  const std::optional<std::string>& workspace) {
  if (!workspace) return false;
  const core::Workspace* ws = core::snapshot_thread_workspace(s.store.workspaces, t);
  return ws && ws->id == *workspace;
}

// Only raises flags, so calling it for one thread after another gives the "any of them" answer for
// the section.
void mark(SectionActivity& a, const MirrorState& s, uint64_t id) {
  if (mirror_thread_running(s, id)) a.running = true;
  if (s.unread.count(id) > 0) a.unread = true;
}

}  // namespace

std::string_view sidebar_section_name(SidebarSection section) {
  return kSectionNames[static_cast<std::size_t>(section)];
}

// An unknown name gives none, which effective_sidebar_tab() treats like no stored choice.
std::optional<SidebarSection> sidebar_section_named(std::string_view name) {
  for (std::size_t i = 0; i < kSectionNames.size(); ++i)
    if (kSectionNames[i] == name) return static_cast<SidebarSection>(i);
  return std::nullopt;
}

AgentPanel::AgentPanel(MirrorStateRead state) : state_(std::move(state)) {}

void AgentPanel::set_state_writer(MirrorStateWrite write) {
  // The state's sets are the ones kept from now on; a copy taken before
  // would overwrite what other windows changed since.
  write_ = std::move(write);
  tab_sets_.clear();
  // Makes the next tab_store() call normalize the sets again, this time in place in the writer's
  // state.
  tabs_loaded_ = false;
}

// Null without a writer, or when the writer has no state at the moment; callers then skip the
// stored part of their change.
MirrorState* AgentPanel::writable() const { return write_ ? write_() : nullptr; }

void AgentPanel::save() {
  if (save_changes) save_changes();
}

void AgentPanel::set_workspace(std::optional<std::string> workspace, std::optional<std::string> device) {
  workspace_ = std::move(workspace);
  device_ = std::move(device);
  notify();
}

const core::Thread* AgentPanel::selected_hub_thread() const {
  const MirrorState* s = state_();
  if (!s || !selected_) return nullptr;
  return mirror_thread(*s, *selected_);
}

bool AgentPanel::bots_available() const {
  const MirrorState* s = state_();
  return s && s->store.prefs.sidebar_tabs.bots && bots_hostable_;
}

bool AgentPanel::section_visible(SidebarSection section) const {
  const MirrorState* s = state_();
  const core::SidebarTabs tabs = s ? s->store.prefs.sidebar_tabs : core::SidebarTabs{};
  switch (section) {
    // Projects also shows when all four switches are off, so the preferences alone cannot leave
    // the sidebar without a section.
    case SidebarSection::Projects: return tabs.projects || (!tabs.chats && !tabs.bots && !tabs.terminal);
    case SidebarSection::Chats: return tabs.chats;
    case SidebarSection::Bots: return bots_available();
    case SidebarSection::Terminal: return tabs.terminal;
  }
  return false;
}

// The window's own choice comes first, then the stored one, then the first visible section. A
// chosen section that is hidden is passed over but not forgotten: it shows again once it becomes
// visible.
SidebarSection AgentPanel::effective_sidebar_tab() const {
  const MirrorState* s = state_();
  std::optional<SidebarSection> stored = sidebar_tab_;
  if (!stored && s && s->store.prefs.tab) stored = sidebar_section_named(*s->store.prefs.tab);
  if (stored && section_visible(*stored)) return *stored;
  for (auto section : {SidebarSection::Projects, SidebarSection::Chats, SidebarSection::Bots,
                       SidebarSection::Terminal})
    if (section_visible(section)) return section;
  // Reached when bots is the one section switched on but bots_hostable_ is false: nothing counts
  // as visible, and projects is shown anyway.
  return SidebarSection::Projects;
}

// Tries the section, then looks at what really shows, since a hidden one falls back to another.
// Only the section that shows is kept and stored, never the hidden one that was asked for.
void AgentPanel::set_sidebar_tab(SidebarSection section) {
  std::optional<SidebarSection> picked = sidebar_tab_;
  if (!picked)
    if (const MirrorState* s = state_(); s && s->store.prefs.tab)
      picked = sidebar_section_named(*s->store.prefs.tab);
  const std::optional<SidebarSection> kept = sidebar_tab_;
  sidebar_tab_ = section;
  const SidebarSection shown = effective_sidebar_tab();
  if (picked == shown) {
    // Nothing changes for the user, so the trial value is taken back. With "chats" stored and no
    // choice of the window's own, picking chats leaves sidebar_tab_ empty, and the window goes on
    // following the stored tab.
    sidebar_tab_ = kept;
    return;
  }
  sidebar_tab_ = shown;
  if (MirrorState* s = writable()) {
    s->store.prefs.tab = std::string(sidebar_section_name(shown));
    save();
  }
  notify();
}

void AgentPanel::set_sidebar_section(SidebarSection section, bool shown) {
  MirrorState* s = writable();
  if (!s) return;
  // Works on a copy, so a refused change leaves the preferences untouched.
  core::SidebarTabs tabs = s->store.prefs.sidebar_tabs;
  switch (section) {
    case SidebarSection::Projects: tabs.projects = shown; break;
    case SidebarSection::Chats: tabs.chats = shown; break;
    case SidebarSection::Bots: tabs.bots = shown; break;
    case SidebarSection::Terminal: tabs.terminal = shown; break;
  }
  // The last section that is switched on cannot be switched off.
  if (!tabs.projects && !tabs.chats && !tabs.bots && !tabs.terminal) return;
  if (tabs == s->store.prefs.sidebar_tabs) return;
  // Must be read before the new switches are stored, as effective_sidebar_tab() looks at them.
  const SidebarSection before = effective_sidebar_tab();
  s->store.prefs.sidebar_tabs = tabs;
  const SidebarSection after = effective_sidebar_tab();
  if (after != before) {
    // Hiding the section on show moves the choice to the one that replaces it. Hide chats while it
    // shows and projects takes over; switching chats on again later does not jump back to it.
    sidebar_tab_ = after;
    s->store.prefs.tab = std::string(sidebar_section_name(after));
  }
  save();
  notify();
}

SectionActivity AgentPanel::sidebar_section_activity(SidebarSection section) const {
  SectionActivity a;
  const MirrorState* s = state_();
  // While the device is not connected no activity is shown, whatever the state still holds.
  if (!s || !device_connected_) return a;
  if (section == SidebarSection::Projects || section == SidebarSection::Chats) {
    const bool with_project = section == SidebarSection::Projects;
    for (const auto& t : s->store.threads) {
      // The two sections share the loop and differ in one point: a thread with a project counts
      // for projects, one without for chats. Settled threads, bot chats, groups and their members
      // count for neither.
      if (t.settled || t.bot || t.group || t.member_of || t.project.has_value() != with_project) continue;
      if (in_workspace(*s, t, workspace_)) mark(a, *s, t.id);
    }
    return a;
  }
  if (section != SidebarSection::Bots || !bots_available() || !workspace_) return a;
  for (const auto& value : s->store.bots) {
    auto bot = core::Bot::from_json_value(value);
    // A record that does not parse is skipped; the other bots still count.
    if (!bot.ok()) continue;
    const core::Workspace* ws = core::workspace_of_bot(s->store.workspaces, *bot);
    if (!ws || ws->id != *workspace_) continue;
    for (const auto& t : s->store.threads) {
      // The device must match as well as the id, so a chat with the same bot id on another machine
      // does not mark this bot.
      if (t.bot != bot->id || t.machine != bot->device || !t.group || t.member_of) continue;
      // A bot chat is busy while its turn runs or members wait for theirs.
      if (s->group_queued.count(t.id)) a.running = true;
      mark(a, *s, t.id);
    }
  }
  // Group chats without a bot of their own are part of the bots section too, and are matched by
  // the thread's workspace instead of a bot's.
  for (const auto& t : s->store.threads)
    if (t.group && !t.bot && !t.settled && !t.member_of && in_workspace(*s, t, workspace_)) mark(a, *s, t.id);
  return a;
}

std::optional<core::Bot> AgentPanel::selected_thread_bot() const {
  const core::Thread* t = selected_hub_thread();
  if (!t || !is_bot_chat(*t)) return std::nullopt;
  // The thread was just found in the state, so state_() is taken to be non-null here.
  return mirror_find_bot(*state_(), *t->bot);
}

// A selected thread decides alone: a local one gives none even when the panel is set to a device.
// Only without a selection do device_ and its remembered folder count. The folder inside the
// result may be missing, meaning that the device is known but the place on it is not.
std::optional<RemoteLocation> AgentPanel::remote_location() const {
  const MirrorState* s = state_();
  if (const core::Thread* t = selected_hub_thread()) {
    if (!t->machine) return std::nullopt;
    std::optional<fs::path> folder;
    if (t->worktree) {
      // The most exact answer wins: the checkout the worktree names, then the project mapped into
      // the worktree, then the worktree's bare path.
      if (t->worktree->checkout_dir) folder = t->worktree->checkout_dir;
      else if (t->project) folder = core::worktree_rebase_path(*t->worktree, *t->project);
      else if (!t->worktree->path.empty()) folder = t->worktree->path;
    } else if (t->project) {
      folder = t->project;
    } else if (t->group && t->group->folder()) {
      folder = t->group->folder();
    } else if (t->bot) {
      if (auto bot = mirror_find_bot(*s, *t->bot)) folder = bot->folder;
      // A bot that names no folder works in the one its device made for it.
      if (!folder) folder = cached_bot_work_dir(*t->machine, *t->bot);
    }
    return RemoteLocation(*t->machine, folder);
  }
  if (!device_) return std::nullopt;
  std::optional<fs::path> folder;
  if (s) {
    const auto& dirs = s->store.prefs.remote_dirs;
    if (auto it = dirs.find(*device_); it != dirs.end()) folder = it->second;
  }
  return RemoteLocation(*device_, folder);
}

namespace {

// The project mapped into the worktree; none when the worktree names no
// folder to map into.
std::optional<fs::path> project_in_worktree(const core::Worktree& worktree, const fs::path& project) {
  fs::path mapped = core::worktree_rebase_path(worktree, project);
  if (mapped.empty()) return std::nullopt;
  return mapped;
}

// Just the folder the chat itself names. Project and bot folders are left to the callers, which
// rank them differently for local and remote threads.
std::optional<fs::path> chat_folder(const core::Thread& t) {
  if (!t.group) return std::nullopt;
  if (auto own = t.group->folder()) return fs::path(*own);
  return std::nullopt;
}

}  // namespace

// Answers for any thread on any device without touching the disk, unlike the overload for the
// selected thread, which checks and may create folders. An unknown id gets the panel's own device
// and folder.
WorkFolder AgentPanel::thread_work_folder(uint64_t id) const {
  const MirrorState* s = state_();
  const core::Thread* t = s ? mirror_thread(*s, id) : nullptr;
  if (!t) return WorkFolder{device_, active_folder(nullptr)};
  WorkFolder out{t->machine, std::nullopt};
  // A bot's folder on another device, as far as it was looked up.
  auto remote_bot_folder = [&](const core::Thread& chat) -> std::optional<fs::path> {
    if (!chat.bot) return std::nullopt;
    // The lookup uses the machine of t even when the chat passed in is its parent.
    return cached_bot_work_dir(*t->machine, *chat.bot);
  };
  // A member's own project comes first and its parent chat's folder second. With neither a project
  // nor a known parent the folder stays empty.
  if (t->member_of) {
    const core::Thread* parent = mirror_thread(*s, *t->member_of);
    if (t->project) {
      out.folder = t->worktree ? project_in_worktree(*t->worktree, *t->project) : t->project;
      // A worktree that cannot be mapped falls back to the plain project here, so a member with a
      // project always has a folder.
      if (!out.folder) out.folder = t->project;
    } else if (!parent) {
    } else if (!t->machine) {
      // The parent's folder can be worked out directly for a local thread. For a remote one the
      // order is the chat's own folder, then the bot's looked-up folder if the parent has no
      // project, then the parent's project.
      out.folder = core::thread_work_dir(*parent);
    } else if (auto own = chat_folder(*parent)) {
      out.folder = own;
    } else if (!parent->project) {
      out.folder = remote_bot_folder(*parent);
    } else {
      out.folder = parent->project;
    }
    return out;
  }
  if (!t->group) {
    if (t->project && t->worktree) out.folder = project_in_worktree(*t->worktree, *t->project);
    else if (t->project) out.folder = t->project;
    // The panel's folder stands in for local threads only; a remote thread without a project keeps
    // an empty folder.
    if (!out.folder && !t->machine) out.folder = active_folder(nullptr);
    return out;
  }
  if (!t->machine) out.folder = core::thread_work_dir(*t);
  else if (auto own = chat_folder(*t)) out.folder = own;
  else if (!t->project) out.folder = remote_bot_folder(*t);
  else out.folder = t->project;
  return out;
}

// Covers the selected thread when it is local, and gives none for a plain thread without a
// worktree. A returned folder was found on disk, except a chat's own, which is not checked.
std::optional<fs::path> AgentPanel::thread_work_folder() const {
  const core::Thread* t = selected_hub_thread();
  if (!t || t->machine) return std::nullopt;
  std::error_code ec;
  const bool bot_chat = t->bot && !t->member_of;
  if (bot_chat) {
    // A cloud bot works in the cloud: no folder here is its.
    const std::optional<core::Bot> bot = mirror_find_bot(*state_(), *t->bot);
    if (bot && bot->cloud) return std::nullopt;
  }
  if (bot_chat || t->group) {
    std::optional<fs::path> folder = core::thread_work_dir(*t);
    if (!folder) return std::nullopt;
    // A chat's own folder is the user's: taken as it is.
    if (chat_folder(*t)) return folder;
    // The error code keeps a failed creation from throwing; the exists() check after it decides
    // the result.
    fs::create_directories(*folder, ec);
    if (!fs::exists(*folder, ec)) return std::nullopt;
    return folder;
  }
  if (!t->worktree || !t->project) return std::nullopt;
  fs::path folder = core::worktree_rebase_path(*t->worktree, *t->project);
  // A worktree's folder is never created here: when the checkout is gone, the answer is none.
  if (folder.empty() || !fs::exists(folder, ec)) return std::nullopt;
  return folder;
}

// A thread answers with its project alone, even if that is empty. Without a thread it is the
// panel's folder, or on a device the folder remembered for that device.
std::optional<fs::path> AgentPanel::active_folder(const core::Thread* thread) const {
  if (thread) return thread->project;
  if (!device_) return folder_;
  const MirrorState* s = state_();
  if (!s) return std::nullopt;
  const auto& dirs = s->store.prefs.remote_dirs;
  if (auto it = dirs.find(*device_); it != dirs.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> workspace_theme_in(const MirrorState* state, const std::optional<std::string>& workspace) {
  if (!state || !workspace) return std::nullopt;
  const auto& themes = state->store.prefs.workspace_themes;
  if (auto it = themes.find(*workspace); it != themes.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> AgentPanel::workspace_theme() const { return workspace_theme_in(state_(), workspace_); }

void AgentPanel::open_project_folder(std::optional<fs::path> folder) {
  // The first folder chosen shows its threads in the sidebar, unless the
  // workspace removed it.
  if (folder && !folder_ && list_.expanded_projects.empty()) {
    const MirrorState* s = state_();
    const core::Workspace* ws = s && workspace_ ? core::snapshot_find_by_id(s->store.workspaces, *workspace_) : nullptr;
    const bool removed = ws && std::any_of(ws->removed_projects.begin(), ws->removed_projects.end(),
                                           [&](const fs::path& f) { return same_path(f, *folder); });
    if (!removed) list_.expanded_projects.push_back(*folder);
  }
  if (same_path(folder_, folder)) return;
  folder_ = std::move(folder);
  // The next start opens on this project, where its tabs are.
  if (MirrorState* w = writable(); w && folder_ && !same_path(w->store.prefs.last_project, folder_)) {
    // Written only for a real folder, so closing the project leaves the last one remembered.
    w->store.prefs.last_project = folder_;
    save();
  }
  notify();
}

// True also means that the state is there and knows the thread; show_thread() and
// open_thread_in_tab() use both unchecked after this test.
bool AgentPanel::can_open(uint64_t id) const {
  const MirrorState* s = state_();
  const core::Thread* t = s ? mirror_thread(*s, id) : nullptr;
  return t && !t->member_of;
}

// Works like a browser's history: a new entry drops everything ahead of the cursor. With history
// 1, 2, 3 and the cursor on 1, opening 4 leaves 1, 4 with the cursor on 4.
void AgentPanel::open_thread(uint64_t id) {
  if (!can_open(id)) return;
  const bool at_it = cursor_ < history_.size() && history_[cursor_] == id;
  if (!at_it) {
    if (!history_.empty() && cursor_ + 1 < history_.size())
      history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(cursor_) + 1, history_.end());
    history_.push_back(id);
    cursor_ = history_.size() - 1;
  }
  // Comes before show_thread(), so the loading marks are already set when listeners are told to
  // redraw.
  request_remote_thread(id, true);
  show_thread(id);
}

void AgentPanel::show_thread(uint64_t id) {
  const core::Thread* t = mirror_thread(*state_(), id);
  // The window switches to the thread's folder first, so the thread's tab
  // goes into the tab set that is shown.
  AgentPanelRequest request(AgentPanelRequestKind::SetProject);
  request.path = t->project;
  requests.notify(request);
  chat_tabs_open_thread(chat_tab_set_mut(), id);
  selected_ = id;
  // The tab set changed: stored, so the tab is there after a restart.
  save();
  // The user has seen it: the mark goes here and at the service; the
  // reply does not matter.
  if (MirrorState* s = writable(); s && s->unread.erase(id) > 0 && act_discarding) {
    // Reached only when an unread mark was removed, so opening a thread that was already read
    // sends nothing.
    base::codec::Value read = base::codec::Value::object();
    read.set("Read", base::codec::Value(id));
    act_discarding(std::move(read));
  }
  notify();
}

void AgentPanel::rename_thread(uint64_t id, std::string title) {
  MirrorState* s = writable();
  core::Thread* t = s ? mirror_thread(*s, id) : nullptr;
  if (!t || t->title == title) return;
  t->title = std::move(title);
  save();
  notify();
}

// The cursor moves first, so open_thread() finds the id already under it and leaves the history
// alone; otherwise going back would cut off the way forward.
void AgentPanel::history_back() {
  if (cursor_ == 0) return;
  --cursor_;
  if (cursor_ < history_.size()) open_thread(history_[cursor_]);
}

void AgentPanel::history_forward() {
  if (cursor_ + 1 >= history_.size()) return;
  ++cursor_;
  open_thread(history_[cursor_]);
}

void AgentPanel::threads_removed(const std::vector<uint64_t>& ids) {
  if (ids.empty()) return;
  auto removed = [&](uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  std::optional<uint64_t> at;
  // Remembered by id, because erasing shifts the positions. With history 1, 2, 3 and the cursor on
  // 3, removing 1 puts the cursor at index 1, still on 3.
  if (cursor_ < history_.size() && !removed(history_[cursor_])) at = history_[cursor_];
  std::erase_if(history_, removed);
  if (at) {
    cursor_ = static_cast<std::size_t>(std::find(history_.begin(), history_.end(), *at) - history_.begin());
  } else {
    // The current entry itself is gone: the cursor goes to the newest one left.
    cursor_ = history_.empty() ? 0 : history_.size() - 1;
  }
  // Sweeps the sets of every folder and workspace, not just the shown one. The index runs down, so
  // closing a tab does not shift those still to be checked.
  for (auto& set : tab_store())
    for (std::size_t i = set.tabs.size(); i-- > 0;)
      if (set.tabs[i] && removed(*set.tabs[i])) core::chat_tabs_close_tab(set, i);
  for (uint64_t id : ids) stopping_.erase(id);
  if (const MirrorState* s = state_()) list_.prune(visible_projects(*s, workspace_, unloaded_ ? unloaded_() : nullptr));
  if (selected_ && removed(*selected_)) {
    selected_.reset();
    const core::TabSet& set = chat_tab_set_mut();
    // Set directly and not through open_thread(), so the replacement adds no history entry and
    // requests nothing.
    if (set.tabs[set.active] && can_open(*set.tabs[set.active])) selected_ = set.tabs[set.active];
  }
  notify();
}

// With a writer the state holds the only copy. Without one the state's sets are read until
// tab_store() takes a private copy, which counts from then on.
const std::vector<core::TabSet>& AgentPanel::tab_sets() const {
  const MirrorState* s = state_();
  if (s && (write_ || !tabs_loaded_)) return s->store.prefs.tabs;
  return tab_sets_;
}

// Only looks: it neither adopts a set without a workspace nor creates one, as chat_tab_set_mut()
// does.
const core::TabSet* AgentPanel::current_chat_tabs() const {
  for (const auto& set : tab_sets())
    if (same_path(set.project, folder_) && set.workspace == workspace_) return &set;
  return nullptr;
}

ChatTabEntries AgentPanel::chat_tab_entries() const {
  ChatTabEntries out;
  if (const core::TabSet* set = current_chat_tabs()) {
    out.tabs = set->tabs;
    // Stored sets can be read before they were normalized, so the index is clamped: active 5 with
    // three tabs becomes 2.
    out.active = std::min<std::size_t>(set->active, set->tabs.empty() ? 0 : set->tabs.size() - 1);
  } else {
    // No set exists yet for this folder, so a single tab stands for the selection, empty when
    // nothing is selected.
    out.tabs = {selected_};
  }
  return out;
}

// Trims, cuts to 120 characters and gives none for a blank name. The limit counts decoded
// characters, not bytes, so 120 two-byte letters pass whole as 240 bytes.
std::optional<std::string> chat_tab_rename_text(std::string_view text) {
  constexpr std::size_t kMaxChars = 120;
  const std::string_view trimmed = base::trim_unicode_space(text);
  std::size_t end = 0;
  for (std::size_t chars = 0; end < trimmed.size() && chars < kMaxChars; ++chars) {
    char32_t c = 0;
    const std::size_t n = base::utf8_decode_at(trimmed, end, c);
    // A byte that does not decode counts as one character, which keeps the loop moving forward.
    end += n == 0 ? 1 : n;
  }
  // A cut can leave white space at the end.
  const std::string_view kept = base::trim_unicode_space(trimmed.substr(0, end));
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// Every change to the tabs goes through here. The sets are normalized once, on first use; while no
// state is available the flag stays false and the next call tries again.
std::vector<core::TabSet>& AgentPanel::tab_store() {
  MirrorState* w = writable();
  if (!tabs_loaded_) {
    const MirrorState* s = state_();
    if (w || s) {
      std::vector<core::TabSet>& sets = w ? w->store.prefs.tabs : tab_sets_;
      if (!w) sets = s->store.prefs.tabs;
      for (auto& set : sets) core::chat_tabs_normalize(set);
      tabs_loaded_ = true;
    }
  }
  return w ? w->store.prefs.tabs : tab_sets_;
}

// Always yields a set: the exact match, else an adopted one, else a new one. Adding a set can move
// the whole list in memory, so a reference from an earlier call must not be used after another
// one.
core::TabSet& AgentPanel::chat_tab_set_mut() {
  std::vector<core::TabSet>& sets = tab_store();
  for (auto& set : sets)
    if (same_path(set.project, folder_) && set.workspace == workspace_) return set;
  // A set stored without a workspace is adopted by the panel's.
  if (workspace_)
    for (auto& set : sets)
      if (same_path(set.project, folder_) && !set.workspace) {
        // Exact matches were ruled out above, so this cannot leave two sets for the same folder
        // and workspace.
        set.workspace = workspace_;
        return set;
      }
  sets.push_back(core::chat_tabs_new(folder_, workspace_));
  return sets.back();
}

void AgentPanel::select_chat_tab(std::size_t index) {
  core::TabSet& set = chat_tab_set_mut();
  // An index past the end keeps the active tab, which is then activated again.
  if (index < set.tabs.size()) set.active = index;
  activate_chat_tab();
}

void AgentPanel::new_chat_tab() {
  core::chat_tabs_new_tab(chat_tab_set_mut());
  activate_chat_tab();
}

void AgentPanel::close_chat_tab(std::size_t index) {
  if (auto closed = core::chat_tabs_close_tab(chat_tab_set_mut(), index)) closed_tabs_.push_back(*closed);
  activate_chat_tab();
}

void AgentPanel::close_other_chat_tabs(std::size_t index) {
  for (uint64_t id : core::chat_tabs_close_others(chat_tab_set_mut(), index)) closed_tabs_.push_back(id);
  activate_chat_tab();
}

void AgentPanel::close_chat_tabs_to_right(std::size_t index) {
  core::TabSet& set = chat_tab_set_mut();
  if (index + 1 < set.tabs.size()) {
    // Remembered from left to right, so reopening brings back the rightmost tab first.
    for (std::size_t i = index + 1; i < set.tabs.size(); ++i)
      if (set.tabs[i]) closed_tabs_.push_back(*set.tabs[i]);
    set.tabs.resize(index + 1);
    // With five tabs, index 1 and tab 3 active, two tabs remain and tab 1 becomes active; an
    // active tab at or left of the index stays.
    set.active = std::min<uint64_t>(set.active, index);
  }
  activate_chat_tab();
}

void AgentPanel::reopen_closed_chat_tab() {
  while (!closed_tabs_.empty()) {
    const uint64_t id = closed_tabs_.back();
    closed_tabs_.pop_back();
    // Already taken off the list, so a thread that can no longer be opened is dropped and the one
    // closed before it gets its turn.
    if (!can_open(id)) continue;
    core::chat_tabs_open_thread(chat_tab_set_mut(), id);
    activate_chat_tab();
    return;
  }
}

void AgentPanel::cycle_chat_tabs(int64_t step) {
  core::chat_tabs_cycle(chat_tab_set_mut(), step);
  activate_chat_tab();
}

void AgentPanel::select_last_chat_tab() {
  core::TabSet& set = chat_tab_set_mut();
  if (!set.tabs.empty()) set.active = set.tabs.size() - 1;
  activate_chat_tab();
}

void AgentPanel::show_stored_active_tab() {
  // An existing selection wins; the stored tab only fills an empty window.
  if (selected_) return;
  const core::TabSet* set = current_chat_tabs();
  if (!set || set->active >= set->tabs.size() || !set->tabs[set->active]) return;
  if (can_open(*set->tabs[set->active])) open_thread(*set->tabs[set->active]);
}

// The common end of the tab commands. A tab without a thread, or with one that cannot be opened,
// clears the selection and moves the focus to the composer. For an opened thread listeners are
// told twice, by show_thread() and here.
void AgentPanel::activate_chat_tab() {
  core::TabSet& set = chat_tab_set_mut();
  // Copied out before open_thread(), which may switch folders and add a set; the reference must
  // not be used after that.
  const std::optional<uint64_t> tab = set.active < set.tabs.size() ? set.tabs[set.active] : std::nullopt;
  if (tab && can_open(*tab)) {
    open_thread(*tab);
  } else {
    selected_.reset();
    if (focus_composer) focus_composer();
  }
  save();
  notify();
}

void AgentPanel::notify() { changed.notify(); }

}  // namespace mirvane::desktop

namespace mirvane::desktop {

std::vector<SidebarRow> AgentPanel::sidebar_rows(bool terminal) const {
  const MirrorState* s = state_();
  if (!s) return {};
  SidebarContext c;
  c.workspace = workspace_;
  c.device = device_;
  c.folder = folder_;
  c.selected = selected_;
  c.tab = static_cast<int>(effective_sidebar_tab());
  c.bots_available = bots_available();
  c.terminal = terminal;
  c.layout = s->store.prefs.sidebar_layout;
  c.stopping = &stopping_;
  c.unloaded = unloaded_ ? unloaded_() : nullptr;
  // The qualified name is needed: a plain call would find this method instead of the free
  // function.
  return desktop::sidebar_rows(*s, c, list_);
}

void AgentPanel::activate_sidebar_row(const SidebarRow& row, bool in_tab) {
  switch (row.kind) {
    case SidebarRowKind::SectionHeader:
      if (row.foldable) toggle_section_collapsed(row.section);
      return;
    case SidebarRowKind::Project:
      if (row.folder) toggle_project_expanded(*row.folder);
      return;
    case SidebarRowKind::Thread:
      if (in_tab) open_thread_in_tab(row.thread);
      else open_thread(row.thread);
      return;
    case SidebarRowKind::MoreThreads: show_more_threads(row.group, row.flat); return;
    case SidebarRowKind::MoreProjects: show_more_projects(); return;
    case SidebarRowKind::Archived: toggle_archived(); return;
    case SidebarRowKind::Empty: return;
    case SidebarRowKind::Bot:
      // A bot row always asks the service for its chat; a group row opens.
      if (row.bot && row.bot->kind == BotsSectionEntry::Kind::Bot) {
        if (open_bot_chat) open_bot_chat(row.bot->bot_id);
      } else if (row.thread) {
        // A thread id of 0 means that the row has no chat, and nothing opens.
        open_thread(row.thread);
      }
      return;
  }
}

void AgentPanel::toggle_section_collapsed(int section) {
  // Erasing nothing means that the section was open, so it is collapsed now.
  if (list_.collapsed_sections.erase(section) == 0) list_.collapsed_sections.insert(section);
  notify();
}

void AgentPanel::toggle_project_expanded(const fs::path& folder) {
  auto& open = list_.expanded_projects;
  const auto before = open.size();
  // An unchanged size after the erase shows that the project was folded, and it is added.
  std::erase_if(open, [&](const fs::path& f) { return same_path(f, folder); });
  if (open.size() == before) open.push_back(folder);
  notify();
}

void AgentPanel::show_more_threads(const std::optional<std::string>& group, bool flat) {
  if (flat) list_.show_all_flat_threads = true;
  else list_.uncapped_groups.insert(group);
  notify();
}

void AgentPanel::show_more_projects() {
  list_.show_all_projects = true;
  notify();
}

void AgentPanel::toggle_archived() {
  list_.show_archived = !list_.show_archived;
  notify();
}

void AgentPanel::pick_project(std::optional<fs::path> folder) {
  list_.show_all_flat_threads = false;
  const bool listed = folder && std::any_of(list_.expanded_projects.begin(), list_.expanded_projects.end(),
                                            [&](const fs::path& f) { return same_path(f, *folder); });
  // Must copy the folder before the next line moves it away. A picked project is unfolded as well.
  if (folder && !listed) list_.expanded_projects.push_back(*folder);
  list_.picked_project = std::move(folder);
  notify();
}

void AgentPanel::set_stopping(uint64_t id, bool stopping) {
  // Both calls report whether the set really changed, so repeating the same value tells nobody.
  const bool changed = stopping ? stopping_.insert(id).second : stopping_.erase(id) > 0;
  if (changed) notify();
}

void AgentPanel::open_thread_in_tab(uint64_t id) {
  if (!can_open(id)) return;
  const MirrorState* s = state_();
  const core::Thread* t = mirror_thread(*s, id);
  const core::Workspace* ws = core::snapshot_thread_workspace(s->store.workspaces, *t);
  const std::optional<std::string> thread_ws = ws ? std::optional<std::string>(ws->id) : std::nullopt;
  // A thread of the shown workspace and folder gets its tab right away, and a remote one whatever
  // its folder. For others the tab waits until show_thread() has asked the window to switch
  // folders.
  const bool here = thread_ws == workspace_ && (t->machine || same_path(t->project, folder_));
  if (here) chat_tabs_open_thread(chat_tab_set_mut(), id);
  open_thread(id);
  save();
}

}  // namespace mirvane::desktop

namespace mirvane::desktop {

// Fetches the content of another device's thread. Without force, threads that are already loading
// or failed before are left alone, so repeated calls do not ask again; force retries the failed
// ones.
void AgentPanel::request_remote_thread(uint64_t id, bool force) {
  MirrorState* s = writable();
  const core::Thread* t = s ? mirror_thread(*s, id) : nullptr;
  if (!t || !t->machine) return;
  const std::unordered_set<uint64_t>* unloaded = unloaded_ ? unloaded_() : nullptr;
  auto is_unloaded = [&](uint64_t thread) { return unloaded && unloaded->count(thread) > 0; };
  bool send = false;
  if (t->group) {
    std::vector<uint64_t> members;
    for (const auto& m : s->store.threads)
      if (m.member_of == id && is_unloaded(m.id) && !s->loading_remote.count(m.id) &&
          (force || !s->load_errors.count(m.id)))
        members.push_back(m.id);
    for (uint64_t m : members) {
      s->load_errors.erase(m);
      s->loading_remote.insert(m);
    }
    // One request for the chat covers its members. With 11 and 12 not loaded and 12 failed
    // earlier, an unforced call marks only 11 as loading and sends the chat's id once.
    send = !members.empty();
  }
  if (!send && is_unloaded(id)) {
    if (s->loading_remote.count(id) || (!force && s->load_errors.count(id))) return;
    s->load_errors.erase(id);
    s->loading_remote.insert(id);
    send = true;
  }
  // A loaded thread of another device is fetched afresh when opened.
  if (!send) send = force;
  if (send && load_thread) load_thread(id);
}

}  // namespace mirvane::desktop
