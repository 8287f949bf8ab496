/*
 * Holds the side area's tabs and decides which one shows, turning requests from the window and
 * from the views into tab changes. What shows depends on visible_, home_shown_, active_ and the
 * context's restriction together. A context change goes to the views first and then moves the
 * active place off a forbidden tab. Opening a tab appends it and ends in show_tab, while closing
 * erases first and corrects active_ afterwards. Views and background lookups reach the host
 * through a weak pointer to self_, and restored tabs that need a repository wait in waiting_ until
 * the lookup answers.
 */
#include "desktop/surfaces/surface_host.h"

#include "base/visible_text.h"
#include "core/model/i18n/i18n.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/surfaces/generative_ui_surface.h"

#include <algorithm>
#include <utility>

namespace mirvane::desktop {

SurfaceHost::SurfaceHost(bool with_files, SurfaceFactory factory)
    : factory_(std::move(factory)), self_(std::make_shared<SurfaceHost*>(this)) {
  for (const auto& kind : make_surface_kinds())
    if (with_files || kind.info.id != "files") kinds_.push_back(&kind);
}

SurfaceHost::~SurfaceHost() {
  // Callbacks still held by views or lookups find no host from here on.
  *self_ = nullptr;
  // A callback that has already locked its weak pointer sees the null set above; one that tries
  // later fails to lock.
  self_.reset();
}

const SurfaceKind* SurfaceHost::find_kind(std::string_view id) const {
  for (const auto* kind : kinds_)
    if (kind->info.id == id) return kind;
  return nullptr;
}

// Treats an index past the end as none: removals shrink tabs_ before active_ is corrected, and a
// view may call back in between.
std::optional<std::size_t> SurfaceHost::active() const {
  if (active_ && *active_ < tabs_.size()) return active_;
  return std::nullopt;
}

bool SurfaceHost::tab_allowed(std::size_t i) const {
  return i < tabs_.size() && kind_allowed(context_.restricted, tabs_[i].kind->info.id);
}

// True only when a tab's content is what the area shows. A true result also guarantees that
// active() holds a value, which save_active and open_url rely on when they dereference it.
bool SurfaceHost::content_shown() const {
  const auto a = active();
  return visible_ && !home_shown_ && a && tab_allowed(*a);
}

HostEvents SurfaceHost::host_events() const {
  std::weak_ptr<SurfaceHost*> weak = self_;
  // Captures the weak pointer and not `this`, since a view may keep the callback longer than the
  // host lives.
  return [weak](const SurfaceRequest& request) {
    auto self = weak.lock();
    if (!self || !*self) return;
    (*self)->handle_request(request);
  };
}

// ---------------------------------------------------------------- context

void SurfaceHost::set_context(SurfaceContext context) {
  // Stored before the views hear of it, so a view that calls back during set_context already meets
  // the new context.
  context_ = std::move(context);
  for (auto& tab : tabs_) tab.view->set_context(context_);
  const auto a = active();
  // A forbidden tab stays in tabs_ but gives the active place to the first allowed tab from the
  // left. With tabs preview, diff, files and diff active, a restriction moves the active place to
  // preview. When no tab is allowed, active_ stays empty.
  if (a && !tab_allowed(*a)) {
    tabs_[*a].view->set_active(false);
    active_.reset();
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
      if (tab_allowed(i)) {
        active_ = i;
        break;
      }
    }
    if (active_ && visible_ && !home_shown_) tabs_[*active_].view->set_active(true);
  }
  changed.notify();
}

void SurfaceHost::update_context(SurfaceContext context) {
  // The incoming repo_root is not compared, because the host finds it itself. When only
  // display_folder differs, the known root is kept and no new lookup runs.
  const bool same_place = same_device(context.device, context_.device) &&
                          same_path(context.folder, context_.folder) &&
                          context.bot == context_.bot && context.thread == context_.thread &&
                          context.restricted == context_.restricted;
  if (same_place) {
    if (same_path(context.display_folder, context_.display_folder)) return;
    SurfaceContext next = context_;
    next.display_folder = std::move(context.display_folder);
    set_context(std::move(next));
    return;
  }
  // The lookup runs off the UI thread, on this computer as well: on the same
  // folder the known top level stays meanwhile.
  const bool keep_root = !context.device && !context.restricted &&
                         same_device(context.device, context_.device) &&
                         same_path(context.folder, context_.folder);
  // If only the thread changes on this computer, the old root stays until the answer comes, so
  // views that need a repository do not lose it for a moment. Another folder or a named device
  // starts with none.
  context.repo_root = keep_root ? context_.repo_root : std::nullopt;
  const bool lookup = !context.restricted && context.folder.has_value();
  const auto device = context.device;
  const auto folder = context.folder;
  // Tabs still waiting belong to the place being left, so they are given up here.
  waiting_ = {};
  // Set before set_context notifies: a restore_tabs running from that notification must already
  // see that a lookup is under way, or it would not let its repository tabs wait.
  root_pending_ = lookup && factory_.lookup_repo_root;
  set_context(std::move(context));
  if (!root_pending_) return;
  std::weak_ptr<SurfaceHost*> weak = self_;
  factory_.lookup_repo_root(
      device, *folder, [weak, device, folder](std::optional<std::filesystem::path> root) {
        auto self = weak.lock();
        if (!self || !*self) return;
        SurfaceHost& host = **self;
        const auto& now = host.context_;
        // An answer for a place the host has left is dropped. After going from folder A to B and
        // back to A, a late answer for A still fits and is taken.
        if (!same_device(now.device, device) || !same_path(now.folder, folder) || now.restricted)
          return;
        host.root_pending_ = false;
        if (now.repo_root != root) {
          SurfaceContext next = now;
          next.repo_root = std::move(root);
          host.set_context(std::move(next));
        }
        // Runs after the root is in place, because open_waiting reads context_.repo_root and gives
        // its tabs up when there is none.
        host.open_waiting();
      });
}

// There is no early return for an unchanged value: toggle_surfaces calls this with true on a
// visible area to switch the view off after setting home_shown_. focus_host fires when the area
// shows but no tab content does.
void SurfaceHost::set_visible(bool visible) {
  visible_ = visible;
  // A hidden area is never expanded; set_expanded keeps the same rule by requiring visible_.
  if (!visible) expanded_ = false;
  const auto a = active();
  const bool content_hidden = home_shown_ || !a || !tab_allowed(*a);
  if (a) {
    if (visible) {
      tabs_[*a].view->set_active(!content_hidden);
      if (content_hidden) focus_host.notify();
    } else {
      tabs_[*a].view->set_active(false);
    }
  } else if (visible) {
    focus_host.notify();
  }
  changed.notify();
}

void SurfaceHost::set_expanded(bool expanded) {
  expanded_ = expanded && visible_;
  changed.notify();
}

void SurfaceHost::set_sidebar_hidden(bool hidden) {
  if (sidebar_hidden_ == hidden) return;
  sidebar_hidden_ = hidden;
  changed.notify();
}

void SurfaceHost::set_conversation_nav(std::optional<std::pair<bool, bool>> nav) {
  if (conversation_nav_ == nav) return;
  conversation_nav_ = nav;
  changed.notify();
}

// Steps through three states: tab content goes to the home page, the home page goes to hidden, and
// hidden goes to the home page. The tab stays active underneath, so leaving the home page brings
// it back.
void SurfaceHost::toggle_surfaces() {
  if (visible_ && content_shown()) {
    home_shown_ = true;
    set_visible(true);
  } else if (visible_) {
    set_visible(false);
  } else {
    home_shown_ = true;
    set_visible(true);
  }
}

void SurfaceHost::toggle_kind(std::string_view id) {
  const auto a = active();
  // A titled tab does not count as the kind's own tab. With a terminal titled by its command
  // active, toggling "terminal" opens or shows the untitled one instead of hiding the area.
  if (visible_ && a && !tabs_[*a].title && tabs_[*a].kind->info.id == id) {
    set_visible(false);
    return;
  }
  open_kind(id);
}

// ---------------------------------------------------------------- tabs

void SurfaceHost::show_tab(std::size_t i) {
  // Also brings up a hidden area and leaves the home page. The index must be valid, as it is not
  // checked. The old view is switched off before the new one is switched on, so the two are not
  // active together.
  visible_ = true;
  home_shown_ = false;
  if (active_ && *active_ < tabs_.size() && *active_ != i) tabs_[*active_].view->set_active(false);
  active_ = i;
  tabs_[i].view->set_active(true);
  changed.notify();
}

std::size_t SurfaceHost::append_tab(std::optional<PreviewTarget> preview,
                                    std::optional<std::string> title, const SurfaceKind* kind,
                                    std::unique_ptr<SurfaceView> view) {
  SurfaceTab tab;
  tab.preview = std::move(preview);
  tab.title = std::move(title);
  tab.kind = kind;
  tab.view = std::move(view);
  tabs_.push_back(std::move(tab));
  // Callers keep this index rather than a reference, since a later push_back may move the tabs in
  // memory.
  return tabs_.size() - 1;
}

std::optional<std::size_t> SurfaceHost::first_untitled(std::string_view id) const {
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    if (!tabs_[i].title && tabs_[i].kind->info.id == id) return i;
  return std::nullopt;
}

bool SurfaceHost::open_kind(std::string_view id) {
  if (!kind_allowed(context_.restricted, id)) return false;
  // An untitled tab that is already open is shown before availability is asked, so it can be
  // reached even if its kind could not be opened afresh. Success therefore means
  // first_untitled(id) finds a tab, and callers dereference it unchecked.
  if (auto i = first_untitled(id)) {
    show_tab(*i);
    return true;
  }
  const auto* kind = find_kind(id);
  if (!kind || kind->unavailable_reason(context_) || !factory_.create) return false;
  auto view = factory_.create(id, context_, host_events());
  if (!view) return false;
  show_tab(append_tab(std::nullopt, std::nullopt, kind, std::move(view)));
  return true;
}

// The terminal is tried only when files cannot open, for instance in a host built without that
// kind.
bool SurfaceHost::open_files_or_terminal() { return open_kind("files") || open_kind("terminal"); }

std::pair<bool, std::size_t> SurfaceHost::new_tab(std::string_view id,
                                                  std::optional<std::string> title) {
  const auto* kind = find_kind(id);
  if (!kind || !kind_allowed(context_.restricted, id)) return {false, 0};
  // Only a multi_tab kind gets a second tab. For other kinds the title is ignored and the one
  // untitled tab is shown.
  if (kind->multi_tab) {
    if (kind->unavailable_reason(context_) || !factory_.create) return {false, 0};
    auto view = factory_.create(id, context_, host_events());
    if (!view) return {false, 0};
    const auto i = append_tab(std::nullopt, std::move(title), kind, std::move(view));
    show_tab(i);
    return {true, i};
  }
  if (!open_kind(id)) return {false, 0};
  return {true, *first_untitled(id)};
}

void SurfaceHost::activate_tab(std::size_t i) {
  if (i >= tabs_.size()) return;
  home_shown_ = false;
  const auto a = active();
  if (a && *a != i) tabs_[*a].view->set_active(false);
  active_ = i;
  tabs_[i].view->set_active(true);
  changed.notify();
}

// Must run while the tab is still in tabs_. A preview is remembered by file and device, other tabs
// by kind alone, so a titled terminal comes back without its title or command. Beyond the limit
// the oldest entry goes.
void SurfaceHost::push_closed(const SurfaceTab& tab) {
  if (tab.preview)
    closed_.push_back(*tab.preview);
  else
    closed_.push_back(ClosedKind{std::string(tab.kind->info.id)});
  if (closed_.size() > kClosedSurfaceLimit) closed_.erase(closed_.begin());
}

// The tab leaves tabs_ before its view is told, so a callback from the view finds the list without
// it; the view is destroyed on return. active_ is left alone and the caller must correct it.
void SurfaceHost::drop_tab(std::size_t i) {
  auto tab = std::move(tabs_[i]);
  tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(i));
  tab.view->set_active(false);
}

void SurfaceHost::close_tab(std::size_t i) {
  if (i >= tabs_.size()) return;
  const auto a = active();
  push_closed(tabs_[i]);
  drop_tab(i);
  if (tabs_.empty() || !a) {
    active_.reset();
    focus_host.notify();
    changed.notify();
    return;
  }
  // With tabs A, B, C and B active at 1, closing A moves active_ to 0, still B. Closing B hands
  // over to C, which has slid to index 1. If C at 2 is closed while active, nothing lies to its
  // right and the search goes left to B. Forbidden tabs are passed over.
  if (i < *a) {
    active_ = *a - 1;
  } else if (i == *a) {
    active_.reset();
    for (std::size_t j = i; j < tabs_.size() && !active_; ++j)
      if (tab_allowed(j)) active_ = j;
    for (std::size_t j = i; j > 0 && !active_; --j)
      if (tab_allowed(j - 1)) active_ = j - 1;
    if (!active_) {
      focus_host.notify();
    } else if (!home_shown_) {
      tabs_[*active_].view->set_active(true);
    }
  }
  changed.notify();
}

bool SurfaceHost::remove_collected(const std::vector<std::size_t>& collected) {
  // `collected` must be in ascending order. Pushing in that order means the rightmost closed tab
  // is the first to be reopened.
  for (auto i : collected) push_closed(tabs_[i]);
  const auto a = active();
  bool active_removed = false;
  std::size_t before_active = 0;
  // Goes from the highest index down, so erasing one tab does not shift those still to be erased.
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    if (a && *it == *a) active_removed = true;
    if (a && *it < *a) ++before_active;
    drop_tab(*it);
  }
  // With active 3 and collected 0, 2 and 4, two tabs before it go and active_ becomes 1. When the
  // active tab itself was removed, active_ is stale and the caller must set it.
  if (a && !active_removed) active_ = *a - before_active;
  return active_removed;
}

void SurfaceHost::close_other_tabs(std::size_t i) {
  if (i >= tabs_.size()) return;
  std::vector<std::size_t> collected;
  for (std::size_t j = 0; j < tabs_.size(); ++j)
    if (j != i && tab_allowed(j)) collected.push_back(j);
  // Tabs the restriction forbids are not closed, so the kept tab need not end at 0. For i = 3 with
  // 0 and 1 closed and a forbidden tab at 2, it lands at 1.
  std::size_t kept = i;
  for (auto j : collected)
    if (j < i) --kept;
  remove_collected(collected);
  home_shown_ = false;
  const auto a = active();
  if (a && *a != kept) tabs_[*a].view->set_active(false);
  active_ = kept;
  tabs_[kept].view->set_active(true);
  changed.notify();
}

void SurfaceHost::close_tabs_to_right(std::size_t i) {
  if (i >= tabs_.size()) return;
  std::vector<std::size_t> collected;
  for (std::size_t j = i + 1; j < tabs_.size(); ++j)
    if (tab_allowed(j)) collected.push_back(j);
  // The active place moves to i only if its own tab was closed; an active tab further left stays
  // as it is.
  if (remove_collected(collected)) {
    home_shown_ = false;
    active_ = i;
    tabs_[i].view->set_active(true);
  }
  changed.notify();
}

void SurfaceHost::reopen_closed_tab() {
  while (!closed_.empty()) {
    // The entry is taken off before it is tried. A kind that cannot open now is lost and the one
    // before it gets its turn, which also makes the loop end.
    ClosedSurface entry = std::move(closed_.back());
    closed_.pop_back();
    if (auto* target = std::get_if<PreviewTarget>(&entry)) {
      open_preview(target->device, target->path);
      return;
    }
    if (new_tab(std::get<ClosedKind>(entry).id).first) return;
  }
}

void SurfaceHost::open_browser(const std::optional<std::string>& device, const std::string& url) {
  if (!same_device(device, context_.device)) {
    SurfaceContext next = context_;
    next.device = device;
    set_context(std::move(next));
  }
  if (!open_kind("browser")) return;
  // Only web addresses reach the browser.
  if (is_web_url(url)) tabs_[*first_untitled("browser")].view->open_url(url);
}

bool SurfaceHost::open_preview(const std::optional<std::string>& device,
                               const std::filesystem::path& path) {
  // A file already previewed gets its tab shown and refreshed instead of a second one. The view
  // decides whether the file is its own.
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].kind->info.id != "preview") continue;
    if (tabs_[i].view->shows_file(device, path)) {
      show_tab(i);
      tabs_[i].view->refresh();
      return true;
    }
  }
  const auto* kind = find_kind("preview");
  if (!kind || !factory_.preview) return false;
  auto view = factory_.preview(device, path, host_events());
  if (!view) return false;
  show_tab(append_tab(PreviewTarget{path, device}, std::nullopt, kind, std::move(view)));
  return true;
}

void SurfaceHost::open_generative_ui(std::uint64_t thread, const std::string& title,
                                     const core::UiCard& card) {
  const auto* kind = find_kind("generative_ui");
  if (!kind || !factory_.generative_ui) return;
  auto view = factory_.generative_ui(thread, title, card, host_events());
  if (!view) return;
  show_tab(append_tab(std::nullopt, title, kind, std::move(view)));
}

void SurfaceHost::add_terminal_tab(std::string title, std::unique_ptr<SurfaceView> view) {
  const auto* kind = find_kind("terminal");
  if (!kind || !view) return;
  show_tab(append_tab(std::nullopt, std::move(title), kind, std::move(view)));
}

bool SurfaceHost::open_terminal(const std::optional<std::string>& device,
                                const std::optional<std::string>& command) {
  // A command falls back to its own text and a device to its id when the factory has no naming
  // function: device "ssh:box" with command "top" gives "ssh:box · top".
  std::string title = command ? (factory_.command_title ? factory_.command_title(*command) : *command)
                              : core::i18n_translate_owned("Terminal");
  if (device) {
    const std::string name = factory_.device_name ? factory_.device_name(*device) : *device;
    title = name + " \u00b7 " + title;
  }
  if (!factory_.terminal) return true;
  add_terminal_tab(std::move(title), factory_.terminal(device, command));
  return true;
}

void SurfaceHost::show_in_files(const std::optional<std::string>& device,
                                const std::filesystem::path& path) {
  if (auto i = first_untitled("files")) {
    show_tab(*i);
    tabs_[*i].view->show_path(device, path);
    return;
  }
  const auto* kind = find_kind("files");
  if (!kind || !factory_.create) return;
  auto view = factory_.create("files", context_, host_events());
  if (!view) return;
  view->show_path(device, path);
  show_tab(append_tab(std::nullopt, std::nullopt, kind, std::move(view)));
}

bool SurfaceHost::open_url(const std::string& url, const std::optional<std::string>& device) {
  if (!is_web_url(url)) return false;
  open_browser(device ? device : context_.device, url);
  // open_browser reports nothing, so success is read from the resulting state.
  return content_shown() && tabs_[*active()].kind->info.id == "browser";
}

bool SurfaceHost::show_ui_card(const CardItem& item) {
  const std::size_t before = tabs_.size();
  open_generative_ui(item.thread, item.title.value_or(GenerativeUiSurface::blank_title()), item.card);
  // open_generative_ui returns nothing either; a grown tab count tells that the card got its tab.
  return tabs_.size() > before;
}

bool SurfaceHost::show_item(std::string_view name, const base::codec::Value& item) {
  if (name == "browser") {
    const auto url = url_item(item);
    return url && open_url(url->url, url->device);
  }
  if (name == "preview") {
    const auto at = path_item(item);
    return at && open_preview(at->device, at->path);
  }
  if (name == "files") {
    // Only files has a fallback: an item without a usable path still opens the tree, while the
    // browser, preview and generative_ui branches fail without a usable item.
    if (const auto at = path_item(item)) {
      show_in_files(at->device, at->path);
      return content_shown();
    }
    return open_kind("files");
  }
  if (name == "generative_ui") {
    const auto card = card_item(item);
    return card && show_ui_card(*card);
  }
  return open_kind(name);
}

void SurfaceHost::handle_request(const SurfaceRequest& request) {
  if (const auto* r = std::get_if<OpenFileRequest>(&request)) {
    emit(HostOpenFile{context_.device, r->path});
  } else if (const auto* r = std::get_if<OpenInEditorRequest>(&request)) {
    emit(HostOpenInEditor{r->device, r->path});
  } else if (const auto* r = std::get_if<OpenUrlRequest>(&request)) {
    // Any other scheme is dropped before a tab opens.
    if (!is_web_url(r->url)) return;
    // The system's browser is the fallback only while the context is on this computer; for another
    // device the request ends here.
    if (open_kind("browser")) tabs_[*first_untitled("browser")].view->open_url(r->url);
    else if (!context_.device && factory_.open_external) factory_.open_external(r->url);
  } else if (const auto* r = std::get_if<SendToThreadRequest>(&request)) {
    emit(HostSendToThread{r->thread, r->text});
  } else if (std::holds_alternative<TabNameChangedRequest>(request)) {
    changed.notify();
  }
}

std::string SurfaceHost::tab_title(std::size_t i) const {
  if (i >= tabs_.size()) return {};
  const auto& tab = tabs_[i];
  if (tab.title) return *tab.title;
  // A preview is named by its file, a page by what its view says; names
  // from files and pages show their hidden characters.
  if (tab.preview && !tab.preview->path.filename().empty())
    return base::visible_text(tab.preview->path.filename().string());
  auto name = [](const SurfaceTab& t) { return t.view ? t.view->tab_name() : std::nullopt; };
  if (auto own = name(tab); own && !own->empty()) return base::visible_text(*own);
  std::string label = core::i18n_translate_owned(tab.kind->info.label);
  // Counts the earlier tabs that show the same bare label. If three tabs of a kind are open and
  // the middle one has a title, the first shows the label alone and the third the label with 2.
  std::size_t earlier = 0;
  for (std::size_t j = 0; j < i; ++j) {
    const auto& t = tabs_[j];
    const auto other = name(t);
    if (!t.title && t.kind == tab.kind && !(t.preview && !t.preview->path.filename().empty()) &&
        !(other && !other->empty()))
      ++earlier;
  }
  if (earlier >= 1) label += " " + std::to_string(earlier + 1);
  return label;
}

namespace {

bool kept_kind(std::string_view id) {
  return id == "preview" || id == "browser" || id == "files" || id == "diff" || id == "pull-request";
}

}  // namespace

// Builds the list to be kept from the open tabs plus those still waiting for a repository, so a
// save made during the lookup does not lose the latter.
SavedSideArea SurfaceHost::saved_tabs() const {
  SavedSideArea out;
  out.visible = visible_;
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const auto& tab = tabs_[i];
    const std::string_view id = tab.kind->info.id;
    // Titled tabs are terminals and card pages: they do not outlive the run.
    if (tab.title || !kept_kind(id)) continue;
    SavedSideTab saved;
    saved.kind = std::string(id);
    if (id == "preview") {
      if (!tab.preview) continue;
      saved.device = tab.preview->device;
      saved.path = tab.preview->path.string();
    }
    if (id == "browser") {
      saved.device = context_.device;
      // Another device's pages show through a tunnel whose address ends
      // with the run.
      if (auto url = tab.view->page_url(); url && is_web_url(*url) && !context_.device) saved.url = *url;
    }
    // The index counts kept tabs, not open ones. With a titled terminal, a preview and the browser
    // open and the browser active at 2, the saved index is 1.
    if (active_ == i) out.active = out.tabs.size();
    out.tabs.push_back(std::move(saved));
  }
  if (!waiting_.kinds.empty()) {
    out.visible = out.visible || waiting_.visible;
    for (const std::string& kind : waiting_.kinds) {
      // A waiting tab that was active when saved takes precedence over the tab active meanwhile.
      if (waiting_.active == kind) out.active = out.tabs.size();
      SavedSideTab saved;
      saved.kind = kind;
      out.tabs.push_back(std::move(saved));
    }
  }
  return out;
}

void SurfaceHost::open_waiting() {
  // Emptied before anything opens: open_kind notifies, and a saved_tabs call from there would
  // otherwise list a tab both as open and as waiting.
  WaitingTabs waiting = std::exchange(waiting_, {});
  if (waiting.kinds.empty()) return;
  if (!context_.repo_root) {
    // No repository: the waiting tabs are no longer kept either.
    changed.notify();
    return;
  }
  // Each open_kind makes its tab active, so the earlier choice is noted and put back unless a
  // waiting tab was the saved active one. The index stays valid because tabs are only appended
  // here.
  const std::optional<std::size_t> before = active_;
  std::optional<std::size_t> shown;
  for (const std::string& kind : waiting.kinds)
    if (open_kind(kind) && waiting.active == kind) shown = active_;
  if (!shown) shown = before;
  if (shown && *shown < tabs_.size()) show_tab(*shown);
  if (waiting.visible && !visible_) set_visible(true);
}

void SurfaceHost::restore_tabs(const SavedSideArea& saved) {
  std::optional<std::size_t> shown;
  for (std::size_t i = 0; i < saved.tabs.size(); ++i) {
    const auto& tab = saved.tabs[i];
    if (!kept_kind(tab.kind)) continue;
    bool opened = false;
    if (tab.kind == "preview") {
      // A relative path would depend on the working directory of this run, so it is not opened.
      opened = tab.path && std::filesystem::path(*tab.path).is_absolute() &&
               open_preview(tab.device, std::filesystem::path(*tab.path));
    } else if (tab.kind == "browser" && same_device(tab.device, context_.device)) {
      opened = open_kind("browser");
      if (opened && tab.url && is_web_url(*tab.url)) tabs_[*first_untitled("browser")].view->open_url(*tab.url);
    } else if ((tab.kind == "diff" || tab.kind == "pull-request") && !context_.repo_root && root_pending_) {
      if (std::find(waiting_.kinds.begin(), waiting_.kinds.end(), tab.kind) == waiting_.kinds.end())
        waiting_.kinds.push_back(tab.kind);
      if (saved.active == i) waiting_.active = tab.kind;
    } else if (tab.kind != "browser") {
      opened = open_kind(tab.kind);
    }
    // Saved and open indexes can differ. For files, a waiting diff and the browser restored into
    // an empty host, the saved index 2 becomes 1.
    if (opened && saved.active == i) shown = active_;
  }
  if (shown && *shown < tabs_.size()) show_tab(*shown);
  waiting_.visible = saved.visible && !waiting_.kinds.empty();
  // Comes last because every tab opened above made the area visible; this puts the saved state
  // back and keeps an area without tabs hidden.
  set_visible(saved.visible && !tabs_.empty());
}

void SurfaceHost::refresh_all() {
  for (auto& tab : tabs_) tab.view->refresh();
}

std::optional<bool> SurfaceHost::save_active() {
  // None means no tab content is showing, whereas false means the view did not handle the save.
  if (!content_shown()) return std::nullopt;
  return tabs_[*active()].view->save();
}

// ---------------------------------------------------------------- overlays

void SurfaceHost::sync_web_views() {
  const auto a = active();
  if (!a) return;
  const auto id = tabs_[*a].kind->info.id;
  // Only these two kinds give way to an overlay; other views stay active beneath it.
  if (id != "browser" && id != "preview") return;
  tabs_[*a].view->set_active(visible_ && !home_shown_ && tab_allowed(*a) && !overlay_open_);
}

std::uint64_t SurfaceHost::begin_overlay() {
  ++overlay_generation_;
  overlay_open_ = true;
  sync_web_views();
  return overlay_generation_;
}

void SurfaceHost::end_overlay(std::uint64_t generation) {
  // Only the newest overlay may end the state. If two begin and get 1 and 2, ending 1 changes
  // nothing and ending 2 brings the view back.
  if (overlay_generation_ != generation) return;
  overlay_open_ = false;
  sync_web_views();
}

void SurfaceHost::set_overlay(bool open) {
  // Opening this way also takes a new number, so an end_overlay from an earlier begin_overlay no
  // longer counts.
  if (open) ++overlay_generation_;
  overlay_open_ = open;
  sync_web_views();
}

void SurfaceHost::toggle_sidebar() { emit(HostToggleSidebar{}); }

void SurfaceHost::navigate_conversation(bool forward) { emit(HostNavigateConversation{forward}); }

}  // namespace mirvane::desktop
