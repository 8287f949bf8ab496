// The operations of the tab and page menus: duplicating, closing many,
// moving between pages, folders and renames.
#include "desktop/terminal_workspace/terminal_workspace.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

// Text of blanks alone comes back empty, which `finish_tab_rename` takes as "no title".
std::string trimmed(std::string_view s) {
  const auto ws = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && ws(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && ws(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Takes tabs already removed from their page. Their pane ids are collected from the originals,
// because the copies kept for reopening get new ids. The copies are added left to right, so the
// rightmost closed tab ends up last.
void TerminalWorkspace::keep_closed(const std::string& page_id, std::vector<core::TerminalTab> tabs) {
  std::vector<std::string> panes;
  for (const auto& tab : tabs) tab.collect_pane_ids(panes);
  release_panes(panes);
  for (const auto& tab : tabs) closed_tabs_.push_back(ClosedTab{key_, page_id, tab.duplicate()});
}

void TerminalWorkspace::duplicate_tab(size_t index) {
  if (auto* page = active_page_mut(); page && index < page->tabs.size()) {
    // Copied into a local first, because the insertion may move the page's tabs in memory.
    core::TerminalTab copy = page->tabs[index].duplicate();
    page->tabs.insert(page->tabs.begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(copy));
    // The copy goes right after its original and becomes active: duplicating tab 0 selects tab 1.
    // An index out of range adds nothing, but the refresh below still runs.
    page->active_tab = index + 1;
  }
  refresh(true);
}

void TerminalWorkspace::close_other_tabs(size_t index) {
  auto* page = active_page_mut();
  if (!page || index >= page->tabs.size()) return;
  std::vector<core::TerminalTab> closed;
  // The other tabs are moved out, leaving emptied ones behind, so the kept tab must be taken out
  // too before the list is cleared.
  for (size_t i = 0; i < page->tabs.size(); ++i)
    if (i != index) closed.push_back(std::move(page->tabs[i]));
  core::TerminalTab kept = std::move(page->tabs[index]);
  page->tabs.clear();
  page->tabs.push_back(std::move(kept));
  page->active_tab = 0;
  keep_closed(page->id, std::move(closed));
  refresh(true);
}

void TerminalWorkspace::close_tabs_to_right(size_t index) {
  auto* page = active_page_mut();
  // Covers the last tab, which has nothing to its right, as well as an index out of range.
  if (!page || index + 1 >= page->tabs.size()) return;
  std::vector<core::TerminalTab> closed(std::make_move_iterator(page->tabs.begin() + static_cast<std::ptrdiff_t>(index + 1)),
                                        std::make_move_iterator(page->tabs.end()));
  page->tabs.resize(index + 1);
  // Pulls the active tab back when it was among the closed ones: with five tabs, index 1 and tab 4
  // active, two tabs remain and tab 1 becomes active.
  page->active_tab = std::min(page->active_tab, page->tabs.size() - 1);
  keep_closed(page->id, std::move(closed));
  refresh(true);
}

void TerminalWorkspace::move_tab_to_page(const std::string& source_page, const std::string& tab_id,
                                         const std::string& target_page) {
  // Cleared before the checks, so the dragged tab's marker goes away even when the move is
  // refused.
  markers_.tab.reset();
  if (!shown() || !shown_mut().move_tab_to_page(source_page, tab_id, target_page)) return;
  refresh(true);
}

void TerminalWorkspace::duplicate_page(const std::string& page_id) {
  if (!shown() || !shown_mut().duplicate_page(page_id)) return;
  refresh(true);
}

// Saves and redraws without a refresh, as no pane is added or removed. Panes with a folder of
// their own keep it, and an empty `folder` clears the page's.
void TerminalWorkspace::set_page_folder(const std::string& page_id, std::optional<std::filesystem::path> folder) {
  if (!shown() || !shown_mut().page(page_id)) return;
  shown_mut().set_page_cwd(page_id, std::move(folder));
  save_layout();
  host_.redraw();
}

// Replaces a page rename still under way, and its text is lost. Tab renames have their own state,
// so one of each can be open.
void TerminalWorkspace::begin_page_rename(const std::string& page_id, std::string text) {
  page_rename_ = RenameState{page_id, {}, std::move(text)};
  host_.redraw();
}

void TerminalWorkspace::begin_tab_rename(const std::string& page_id, const std::string& tab_id, std::string text) {
  tab_rename_ = RenameState{page_id, tab_id, std::move(text)};
  host_.redraw();
}

void TerminalWorkspace::set_rename_text(bool tab, std::string text) {
  auto& state = tab ? tab_rename_ : page_rename_;
  // Text that arrives after the rename has ended is dropped.
  if (state) state->text = std::move(text);
}

void TerminalWorkspace::finish_page_rename(bool commit) {
  if (!page_rename_) return;
  RenameState state = std::move(*page_rename_);
  // Cleared before the result is applied, so a second call for the same rename returns at the top
  // and cannot commit twice.
  page_rename_.reset();
  if (commit && shown() && shown_mut().page(state.page_id)) {
    shown_mut().rename_page(state.page_id, state.text);
    save_layout();
  }
  host_.redraw();
}

void TerminalWorkspace::finish_tab_rename(bool commit) {
  if (!tab_rename_) return;
  RenameState state = std::move(*tab_rename_);
  tab_rename_.reset();
  // Stays null on a cancel, or when the page has gone since the rename began; the edit is then
  // dropped and only the redraw happens.
  core::TerminalPage* page = commit && shown() ? shown_mut().page(state.page_id) : nullptr;
  if (page) {
    auto it = std::find_if(page->tabs.begin(), page->tabs.end(),
                           [&](const core::TerminalTab& t) { return t.id == state.tab_id; });
    if (it != page->tabs.end()) {
      std::string title = trimmed(state.text);
      // An empty title removes the tab's name, and `tab_label` goes back to the focused pane's
      // title. "  build " is stored as "build".
      it->title = title.empty() ? std::nullopt : std::optional<std::string>(std::move(title));
      save_layout();
    }
  }
  host_.redraw();
}

}  // namespace mirvane::desktop
