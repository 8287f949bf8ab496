// The search palette's model: the items its owner hands in (commands,
// threads, projects), the rows a query ranks and sections out of them, the
// selected row and the arrow keys that move it. It performs no action: a
// confirmed row gives its item's action back to the owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// What a chosen item asks for. The kinds' numbers decide the bucket a row
// is ranked in.
enum class SearchActionKind : uint8_t {
  RunCommand = 0,
  OpenThread = 1,
  OpenProject = 2,
  TerminalCommand = 3,
  SwitchToTerminal = 4,
  MoreProjects = 5,
  NewThread = 6,
  // Opens the project dialog to make a project.
  NewProject = 7,
  // Opens Settings on its Appearance page.
  ChangeTheme = 8,
};

struct SearchAction {
  explicit SearchAction(SearchActionKind k) : kind(k) {}

  SearchActionKind kind;
  // RunCommand's action name, TerminalCommand's terminal page id.
  std::string text;
  // OpenThread's thread.
  uint64_t thread = 0;
  // OpenProject's folder, NewThread's optional one.
  std::optional<std::filesystem::path> folder;
};

struct SearchItem {
  explicit SearchItem(SearchAction a) : action(std::move(a)) {}

  SearchAction action;
  // Matched against the query; shown as "(untitled)" when empty.
  std::string title;
  std::optional<std::string> subtitle;
  // Set on thread rows: the thread's agent.
  std::optional<std::string> agent;
  // The key binding's text, shown at the row's end.
  std::optional<std::string> shortcut;
  // Newer first among equal scores.
  int64_t updated_at = 0;
  // The kit icon of rows without an agent.
  std::string icon;
};

struct SearchRow {
  // The section's title (its English text) on the section's first row.
  std::optional<std::string> section;
  // The item's index over both lists (the first list first).
  size_t item = 0;
  bool operator==(const SearchRow&) const = default;
};

// The query as it is compared: trimmed of white space, lower-cased
// (Unicode's full mapping).
std::string search_query_key(std::string_view text);

class SearchPalette {
 public:
  // `commands` come first, then `rest`; an empty query shows the first
  // `quick_actions_limit` commands (command flavour only).
  SearchPalette(std::vector<SearchItem> commands, bool command_mode, size_t quick_actions_limit,
                std::vector<SearchItem> rest);

  bool command_mode() const { return command_mode_; }
  // Ranks the items for the input's text again; the first row is selected.
  void set_query(std::string_view text);
  const std::string& query() const { return query_; }
  const std::vector<SearchRow>& rows() const { return rows_; }
  size_t selected() const { return selected_; }
  const SearchItem& item(size_t index) const;

  // The arrow keys ("up", "down"; other keys are not handled: none). The
  // result is the position, among the list's children, of the selected
  // row's element: its index plus the headers drawn above rows up to it.
  std::optional<size_t> move_selection(std::string_view key);
  // Selects a row (a hover); false when it is not a row.
  bool select(size_t row);
  // The selected row's action; none without rows.
  std::optional<SearchAction> confirm() const;

 private:
  std::vector<SearchItem> commands_;
  std::vector<SearchItem> rest_;
  bool command_mode_;
  size_t quick_actions_limit_;
  std::string query_;
  std::vector<SearchRow> rows_;
  size_t selected_ = 0;
};

}  // namespace mirvane::desktop
