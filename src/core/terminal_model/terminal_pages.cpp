/*
 * Keeps the pages of a workspace and the choice of the active one consistent. The active page is
 * stored as an id and looked up on use, so it can name a page that is gone until normalize()
 * repairs it. Normalizing works downwards, from the workspace through its pages to their tabs.
 */
#include "core/terminal_model/terminal_pages.h"

#include "base/utf8.h"
#include "platform/process.h"

#include <algorithm>

namespace mirvane::core {

// "/bin/zsh" gives "zsh"; a path ending in a slash has no file name and falls back to "sh".
std::string default_shell_name() {
  auto shell = platform::get_env("SHELL");
  if (shell && !shell->empty()) {
    std::string name = std::filesystem::path(*shell).filename().string();
    if (!name.empty()) return name;
  }
  return "sh";
}

TerminalPage TerminalPage::make(std::string name, std::optional<std::filesystem::path> cwd) {
  TerminalPage page;
  // The tab gets a copy of the folder, so this must come before `cwd` is moved into the page.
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
    // With three tabs, an active_tab of 7 becomes 2, the last index.
    active_tab = tabs.size() - 1;
  }
  for (auto& tab : tabs) tab.normalize();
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

// The pointer goes into `pages`, so adding or removing pages can invalidate it.
TerminalPage* WorkspaceTerminals::page(std::string_view page_id) {
  auto it = std::find_if(pages.begin(), pages.end(), [&](const TerminalPage& p) { return p.id == page_id; });
  return it == pages.end() ? nullptr : &*it;
}

TerminalPage* WorkspaceTerminals::active_page_mut() { return active_page ? page(*active_page) : nullptr; }

std::string WorkspaceTerminals::ensure_active_page(std::optional<std::filesystem::path> cwd) {
  normalize();
  // After normalize() this is none only when there are no pages.
  if (active_page) return *active_page;
  return add_page(std::nullopt, std::move(cwd));
}

}  // namespace mirvane::core
