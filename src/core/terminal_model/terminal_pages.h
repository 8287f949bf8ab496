// The terminal pages of one workspace: each page holds tabs, one page is
// shown. The command line and device sync change a loaded copy and save it
// whole (workspace_store.h).
#pragma once

#include "core/terminal_model/terminal_tab.h"

namespace mirvane::core {

// The name of a page whose user chose none: the file name of the user's
// shell ($SHELL), "sh" without one.
std::string default_shell_name();

struct TerminalPage {
  std::string id;
  std::string name;
  // True: the user chose the name; false: automatic; none: the data does
  // not say.
  std::optional<bool> custom_name;
  std::optional<std::filesystem::path> cwd;  // where new tabs of the page start
  std::vector<TerminalTab> tabs;
  uint64_t active_tab = 0;

  // A page named `name` with one new tab in `cwd`.
  static TerminalPage make(std::string name, std::optional<std::filesystem::path> cwd);

  // At least one tab (a new one in the page's folder), a valid active tab,
  // and every tab normalized.
  void normalize();

  bool operator==(const TerminalPage&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("TerminalPage", required("id", &TerminalPage::id), required("name", &TerminalPage::name),
                  optional("custom_name", &TerminalPage::custom_name).omit_if_none(),
                  optional("cwd", &TerminalPage::cwd).omit_if_none(), defaulted("tabs", &TerminalPage::tabs),
                  defaulted("active_tab", &TerminalPage::active_tab));
  }
};

struct WorkspaceTerminals {
  std::vector<TerminalPage> pages;  // in the order shown
  std::optional<std::string> active_page;

  // Every page normalized; `active_page` names a page (the first when it
  // named none), or is none when there are no pages.
  void normalize();

  // Appends a page in `cwd` and makes it the active one. A name that is not
  // empty after trimming is the page's chosen name; otherwise the page gets
  // default_shell_name() and counts as automatically named. Returns its id.
  std::string add_page(std::optional<std::string> name, std::optional<std::filesystem::path> cwd);
  TerminalPage* page(std::string_view page_id);
  // The page `active_page` names, or none.
  TerminalPage* active_page_mut();
  // Normalizes, then returns the active page's id, adding a first page in
  // `cwd` when there is none.
  std::string ensure_active_page(std::optional<std::filesystem::path> cwd);

  bool operator==(const WorkspaceTerminals&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("WorkspaceTerminals", defaulted("pages", &WorkspaceTerminals::pages),
                  optional("active_page", &WorkspaceTerminals::active_page).omit_if_none());
  }
};

}  // namespace mirvane::core
