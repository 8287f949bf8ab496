// The terminal pages of one workspace: each page holds tabs, one page is
// shown. The command line and device sync change a loaded copy and save it
// whole (workspace_store.h).
#pragma once

#include "core/model/terminal_model/terminal_tab.h"
#include "core/model/terminal_model/terminal_titles.h"

namespace mirvane::core {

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

  // The known flag, else whether the name reads as a chosen one.
  bool has_custom_name() const;
  // Appends a tab in the page's folder and makes it active; its index.
  size_t add_tab();
  // Moves a tab (`to` clamped to the last place); the active tab stays.
  bool move_tab(size_t from, size_t to);
  // A copy with fresh ids named `name`.
  TerminalPage duplicate(std::string name) const;
  std::vector<std::string> pane_ids() const;
  void collect_pane_ids(std::vector<std::string>& out) const;

  bool operator==(const TerminalPage&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("TerminalPage", required("id", &TerminalPage::id), required("name", &TerminalPage::name),
                  optional("custom_name", &TerminalPage::custom_name).omit_if_none(),
                  optional("cwd", &TerminalPage::cwd).omit_if_none(), defaulted("tabs", &TerminalPage::tabs),
                  defaulted("active_tab", &TerminalPage::active_tab));
  }
};

struct TerminalPageSummary {
  std::string id;
  std::string name;
  std::optional<std::filesystem::path> cwd;
  bool operator==(const TerminalPageSummary&) const = default;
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
  const TerminalPage* page(std::string_view page_id) const;
  // The page `active_page` names, or none.
  TerminalPage* active_page_mut();
  const TerminalPage* active_page_ref() const;
  // Normalizes, then returns the active page's id, adding a first page in
  // `cwd` when there is none.
  std::string ensure_active_page(std::optional<std::filesystem::path> cwd);

  // Removes the page; the ids of its panes (empty when none had the id).
  std::vector<std::string> remove_page(std::string_view page_id);
  // A blank text makes the name automatic again, keeping the text.
  bool rename_page(std::string_view page_id, std::string_view name);
  bool set_page_cwd(std::string_view page_id, std::optional<std::filesystem::path> cwd);
  // A copy right after the page, made active: "<name> copy" for a chosen
  // name, else the default name.
  std::optional<std::string> duplicate_page(std::string_view page_id);
  bool move_page(std::string_view page_id, size_t to);
  // Moves a tab to the end of another page, which becomes active.
  bool move_tab_to_page(std::string_view source_page, std::string_view tab_id, std::string_view target_page);
  // Moves one pane beside the focused pane of the target tab, or into a new
  // tab of the target page when no target tab is given or found.
  bool move_pane(std::string_view source_page, std::string_view source_tab, std::string_view pane_id,
                 std::string_view target_page, const std::optional<std::string>& target_tab);
  std::vector<TerminalPageSummary> page_summaries() const;

  bool operator==(const WorkspaceTerminals&) const = default;
  // Read through the tolerant form (terminal_layout_import.h): current
  // pages, pages holding "children" and the older tree of folders, under
  // "pages" or "nodes"; the result is normalized. Written in the current
  // form only.
  static bool codec_read(base::codec::Value& v, WorkspaceTerminals& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const WorkspaceTerminals& ws) {
    w.begin_object();
    w.key("pages");
    base::codec::Codec<std::vector<TerminalPage>>::write(w, ws.pages);
    if (ws.active_page) {
      w.key("active_page");
      w.string(*ws.active_page);
    }
    w.end_object();
  }
};

}  // namespace mirvane::core
