/*
 * Builds the palette's command list by appending constant tables and single entries in display
 * order. Entries that run a named action carry its name, and a shortcut when the caller's lookup
 * gives one; the others carry just a kind, a title and an icon. Titles are translated as each
 * entry is made. The quick action count is read off partway through the appending, so the order of
 * the appends is part of the result.
 */
#include "desktop/shell/search_palette_commands.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/actions/app_actions.h"

namespace mirvane::desktop {

namespace {

namespace a = actions;

// `title` is the untranslated text, which add_rows() uses as the translation key, so a changed
// title needs its translations changed too.
struct ActionRow {
  std::string_view title;
  std::string_view action;
  std::string_view icon;
};

constexpr ActionRow kAfterNew[] = {
    {"Usage\u2026", a::OpenUsage.name, "chart-area"},
    {"Settings\u2026", a::OpenSettings.name, "settings"},
};

constexpr ActionRow kTerminal[] = {
    {"New Page", "terminal_workspace::NewTerminalPage", "plus"},
    {"Split Right", "terminal_workspace::SplitPaneRight", "columns-2"},
    {"Split Down", "terminal_workspace::SplitPaneDown", "rows-2"},
    {"Toggle Zoom Pane", "terminal_workspace::ToggleZoomPane", "maximize"},
    {"Equalize Panes", "terminal_workspace::EqualizePanes", "layout-grid"},
};

constexpr ActionRow kWindow[] = {
    {"Open Folder\u2026", a::OpenFolder.name, "folder-open"},
    {"Open Editor Window", a::OpenEditor.name, "code"},
    {"Toggle Sidebar", a::ToggleSidebar.name, "panel-left"},
    {"Toggle Terminal", a::ToggleTerminal.name, "square-terminal"},
    {"Toggle Git Changes", a::ToggleGitPanel.name, "git-compare"},
    {"Open a Surface\u2026", a::OpenSurface.name, "panel-right"},
    {"Save", a::Save.name, "save"},
    {"Close Tab", a::CloseTab.name, "x"},
    {"Refresh", a::RefreshProject.name, "refresh-cw"},
};

SearchItem plain(SearchActionKind kind, std::string title, std::string_view icon) {
  SearchItem item{SearchAction(kind)};
  item.title = std::move(title);
  item.icon = std::string(icon);
  return item;
}

SearchItem action_item(std::string title, std::string_view action, std::string_view icon,
                       const ShortcutText& shortcut) {
  SearchItem item = plain(SearchActionKind::RunCommand, std::move(title), icon);
  item.action.text = std::string(action);
  // An empty std::function tests false, so a context without a lookup gives entries without
  // shortcuts; calling it would throw std::bad_function_call.
  if (shortcut) {
    std::string keys = shortcut(action);
    if (!keys.empty()) item.shortcut = std::move(keys);
  }
  return item;
}

void add_rows(std::vector<SearchItem>& out, const auto& rows, const ShortcutText& shortcut) {
  for (const ActionRow& r : rows)
    out.push_back(action_item(core::i18n_translate_owned(r.title), r.action, r.icon, shortcut));
}

}  // namespace

PaletteCommands palette_command_items(const PaletteCommandContext& c) {
  PaletteCommands out;
  std::vector<SearchItem>& items = out.items;
  if (c.active_folder) {
    std::string title = core::i18n_translate_fmt("New thread in {project}",
                                                 {{"project", core::project_display_name(*c.active_folder)}});
    items.push_back(action_item(std::move(title), a::NewThread.name, "square-pen", c.shortcut));
  }
  items.push_back(plain(SearchActionKind::MoreProjects, core::i18n_translate_owned("New thread in another project\u2026"),
                        "square-pen"));
  items.push_back(
      plain(SearchActionKind::NewThread, core::i18n_translate_owned("New thread without a project"), "message-square"));
  items.push_back(palette_new_project_item());
  add_rows(items, kAfterNew, c.shortcut);
  // Whatever has been appended by now counts as quick: five entries, or six when an active folder
  // put its own first. A command added above this line becomes a quick action, one added below
  // does not.
  out.quick_actions = items.size();
  if (c.terminal_commands)
    add_rows(items, kTerminal, c.shortcut);
  else
    items.push_back(
        plain(SearchActionKind::SwitchToTerminal, core::i18n_translate_owned("Switch to Terminal"), "square-terminal"));
  items.push_back(plain(SearchActionKind::ChangeTheme, core::i18n_translate_owned("Change theme"), "palette"));
  add_rows(items, kWindow, c.shortcut);
  return out;
}

// Shared with the list above, so the entry looks the same wherever the palette offers it.
SearchItem palette_new_project_item() {
  return plain(SearchActionKind::NewProject, core::i18n_translate_owned("New project"), "folder-plus");
}

}  // namespace mirvane::desktop
