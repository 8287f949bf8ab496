/*
 * Holds the fixed table of shortcuts: what each row is called, its default keys, the action it
 * triggers and the context it works in. The key arrays come first and the rows refer to them by
 * name. Defaults are written in "cmd-" form and do not reach the user like that; the key map finds
 * a row here, then rewrites each key for this platform. The table is constant and lives as long as
 * the program, so pointers to its rows stay valid.
 */
#include "desktop/keymap/shortcuts.h"

namespace mirvane::desktop {

namespace {

using C = ShortcutCategory;

// Each text must parse as a keystroke. Write "cmd-" for the main modifier, which becomes "ctrl-";
// a literal "ctrl-" passes through unchanged.
constexpr std::string_view kNewTab[] = {"cmd-t"};
constexpr std::string_view kCloseTab[] = {"cmd-w"};
constexpr std::string_view kReopenTab[] = {"cmd-shift-t"};
// Several defaults give several bindings, here "ctrl-tab", "ctrl-shift-]" and "ctrl-alt-right".
// One recorded override replaces all of them.
constexpr std::string_view kNextTab[] = {"ctrl-tab", "cmd-shift-]", "cmd-alt-right"};
constexpr std::string_view kPrevTab[] = {"ctrl-shift-tab", "cmd-shift-[", "cmd-alt-left"};
constexpr std::string_view kTab1[] = {"cmd-1"};
constexpr std::string_view kTab2[] = {"cmd-2"};
constexpr std::string_view kTab3[] = {"cmd-3"};
constexpr std::string_view kTab4[] = {"cmd-4"};
constexpr std::string_view kTab5[] = {"cmd-5"};
constexpr std::string_view kTab6[] = {"cmd-6"};
constexpr std::string_view kTab7[] = {"cmd-7"};
constexpr std::string_view kTab8[] = {"cmd-8"};
// The digit 9 goes to the last tab however many are open, so numbered rows stop at 8.
constexpr std::string_view kTabLast[] = {"cmd-9"};
constexpr std::string_view kNewThread[] = {"cmd-n"};
constexpr std::string_view kNewWindow[] = {"cmd-shift-n"};
constexpr std::string_view kMinimize[] = {"cmd-m"};
constexpr std::string_view kSearch[] = {"cmd-k"};
constexpr std::string_view kOpenEditor[] = {"cmd-e"};
constexpr std::string_view kSurfaces[] = {"cmd-alt-t"};
constexpr std::string_view kToggleSidebar[] = {"cmd-b"};
// The second key is Ctrl by its own right, so the row ends up with "ctrl-j" and "ctrl-`".
constexpr std::string_view kToggleTerminal[] = {"cmd-j", "ctrl-`"};
constexpr std::string_view kToggleGit[] = {"cmd-shift-g"};
constexpr std::string_view kOpenFolder[] = {"cmd-o"};
constexpr std::string_view kSave[] = {"cmd-s"};
constexpr std::string_view kSettings[] = {"cmd-,"};
constexpr std::string_view kUsage[] = {"cmd-shift-u"};
constexpr std::string_view kQuit[] = {"cmd-q"};
// The row id starts with "terminal-", so this becomes "ctrl-shift-c" and plain Ctrl-C still
// reaches the terminal as its interrupt key.
constexpr std::string_view kTerminalCopy[] = {"cmd-c"};
constexpr std::string_view kTerminalPaste[] = {"cmd-v"};
// Shift is already here, so the result is "ctrl-shift-k" with nothing added.
constexpr std::string_view kTerminalClear[] = {"cmd-shift-k"};
// The special case in platform_default_key matches this exact text together with the row's id.
// With another text the row would fall back to the general rewriting.
constexpr std::string_view kPaneSplitRight[] = {"cmd-d"};
constexpr std::string_view kPaneSplitDown[] = {"cmd-shift-d"};
// Becomes "ctrl-shift-w", apart from the "ctrl-w" that closes a workspace tab.
constexpr std::string_view kPaneCloseTab[] = {"cmd-shift-w"};
constexpr std::string_view kPaneZoom[] = {"cmd-shift-enter"};
constexpr std::string_view kPaneEqualize[] = {"cmd-shift-="};
// Becomes "ctrl-]", with no Shift added because the row id starts with "pane-". The next-tab row
// uses the same bracket with Shift.
constexpr std::string_view kPaneFocusNext[] = {"cmd-]"};
constexpr std::string_view kPaneFocusPrev[] = {"cmd-["};
// The four directional keys hold no "cmd-", so they are the same before and after rewriting.
constexpr std::string_view kPaneFocusLeft[] = {"alt-shift-left"};
constexpr std::string_view kPaneFocusRight[] = {"alt-shift-right"};
constexpr std::string_view kPaneFocusUp[] = {"alt-shift-up"};
constexpr std::string_view kPaneFocusDown[] = {"alt-shift-down"};

// Columns are id, label, default keys, action, context and category. The id is also the name under
// which a user's override is stored, so renaming one makes the stored override drop out at the
// next load. Row order shows through: bindings come out in this order, and it decides which row a
// conflict names. Within one context no two rows may share a rewritten default, which the key map
// test checks. A new row needs kShortcutCount raised, or the table does not compile.
constexpr std::array<ShortcutDef, kShortcutCount> kShortcuts = {{
    {"new-tab", "New tab", kNewTab, "mirvane::NewTab", "Workspace", C::Tabs},
    {"close-tab", "Close tab", kCloseTab, "mirvane::CloseTab", "Workspace", C::Tabs},
    {"reopen-tab", "Reopen closed tab", kReopenTab, "mirvane::ReopenTab", "Workspace", C::Tabs},
    {"next-tab", "Next tab", kNextTab, "mirvane::NextTab", "Workspace", C::Tabs},
    {"prev-tab", "Previous tab", kPrevTab, "mirvane::PrevTab", "Workspace", C::Tabs},
    {"tab-1", "Go to tab 1", kTab1, "mirvane::SelectTab1", "Workspace", C::Tabs},
    {"tab-2", "Go to tab 2", kTab2, "mirvane::SelectTab2", "Workspace", C::Tabs},
    {"tab-3", "Go to tab 3", kTab3, "mirvane::SelectTab3", "Workspace", C::Tabs},
    {"tab-4", "Go to tab 4", kTab4, "mirvane::SelectTab4", "Workspace", C::Tabs},
    {"tab-5", "Go to tab 5", kTab5, "mirvane::SelectTab5", "Workspace", C::Tabs},
    {"tab-6", "Go to tab 6", kTab6, "mirvane::SelectTab6", "Workspace", C::Tabs},
    {"tab-7", "Go to tab 7", kTab7, "mirvane::SelectTab7", "Workspace", C::Tabs},
    {"tab-8", "Go to tab 8", kTab8, "mirvane::SelectTab8", "Workspace", C::Tabs},
    {"tab-last", "Go to last tab", kTabLast, "mirvane::SelectLastTab", "Workspace", C::Tabs},
    {"new-thread", "New thread", kNewThread, "mirvane::NewThread", "Workspace", C::Workspace},
    {"new-window", "New window", kNewWindow, "mirvane::NewWindow", "", C::General},
    {"minimize", "Minimize window", kMinimize, "mirvane::Minimize", "", C::General},
    {"search", "Search", kSearch, "mirvane::Search", "Workspace", C::Workspace},
    {"open-editor", "Switch Agent / Editor", kOpenEditor, "mirvane::OpenEditor", "Workspace", C::Workspace},
    {"surfaces", "Surfaces", kSurfaces, "mirvane::OpenSurface", "Workspace", C::Workspace},
    {"toggle-sidebar", "Toggle sidebar", kToggleSidebar, "mirvane::ToggleSidebar", "Workspace", C::Workspace},
    {"toggle-terminal", "Toggle terminal", kToggleTerminal, "mirvane::ToggleTerminal", "Workspace", C::Workspace},
    {"toggle-git", "Toggle git changes", kToggleGit, "mirvane::ToggleGitPanel", "Workspace", C::Workspace},
    {"open-folder", "Open folder", kOpenFolder, "mirvane::OpenFolder", "Workspace", C::General},
    {"save", "Save file", kSave, "mirvane::Save", "Workspace", C::General},
    {"settings", "Settings", kSettings, "mirvane::OpenSettings", "Workspace", C::General},
    {"usage", "Usage", kUsage, "mirvane::OpenUsage", "Workspace", C::General},
    {"quit", "Quit Mirvane", kQuit, "mirvane::Quit", "", C::General},
    {"terminal-copy", "Copy", kTerminalCopy, "terminal::Copy", "Terminal", C::Terminal},
    {"terminal-paste", "Paste", kTerminalPaste, "terminal::Paste", "Terminal", C::Terminal},
    {"terminal-clear", "Clear", kTerminalClear, "terminal::Clear", "Terminal", C::Terminal},
    {"pane-split-right", "Split pane right", kPaneSplitRight, "terminal_workspace::SplitPaneRight", "TerminalWorkspace", C::Terminal},
    {"pane-split-down", "Split pane down", kPaneSplitDown, "terminal_workspace::SplitPaneDown", "TerminalWorkspace", C::Terminal},
    {"pane-close-tab", "Close terminal tab", kPaneCloseTab, "terminal_workspace::CloseTerminalTab", "TerminalWorkspace", C::Terminal},
    {"pane-zoom", "Toggle zoom pane", kPaneZoom, "terminal_workspace::ToggleZoomPane", "TerminalWorkspace", C::Terminal},
    {"pane-equalize", "Equalize panes", kPaneEqualize, "terminal_workspace::EqualizePanes", "TerminalWorkspace", C::Terminal},
    {"pane-focus-next", "Next pane", kPaneFocusNext, "terminal_workspace::FocusNextPane", "TerminalWorkspace", C::Terminal},
    {"pane-focus-prev", "Previous pane", kPaneFocusPrev, "terminal_workspace::FocusPrevPane", "TerminalWorkspace", C::Terminal},
    {"pane-focus-left", "Focus pane left", kPaneFocusLeft, "terminal_workspace::FocusPaneLeft", "TerminalWorkspace", C::Terminal},
    {"pane-focus-right", "Focus pane right", kPaneFocusRight, "terminal_workspace::FocusPaneRight", "TerminalWorkspace", C::Terminal},
    {"pane-focus-up", "Focus pane up", kPaneFocusUp, "terminal_workspace::FocusPaneUp", "TerminalWorkspace", C::Terminal},
    {"pane-focus-down", "Focus pane down", kPaneFocusDown, "terminal_workspace::FocusPaneDown", "TerminalWorkspace", C::Terminal},
}};

}  // namespace

// Conflict detection compares row addresses, which works because this hands out a view of the one
// table.
std::span<const ShortcutDef> shortcuts() { return kShortcuts; }

// Scans for an exact match. Null marks an unknown id, which callers have to check: the key map
// then gives no keys for it and drops a stored override under that name.
const ShortcutDef* shortcut_by_id(std::string_view id) {
  for (const auto& row : kShortcuts)
    if (row.id == id) return &row;
  return nullptr;
}

std::string_view shortcut_category_title(ShortcutCategory c) {
  switch (c) {
    case ShortcutCategory::Tabs: return "Tabs";
    case ShortcutCategory::Workspace: return "Workspace";
    case ShortcutCategory::General: return "General";
    case ShortcutCategory::Terminal: return "Terminal";
  }
  // Reached only by a value outside the four named ones; without it such a value would run off the
  // end of the function. The switch has no default, so compilers can warn when a new category
  // lacks a title.
  return "General";
}

}  // namespace mirvane::desktop
