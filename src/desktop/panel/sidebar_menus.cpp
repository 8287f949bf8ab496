/*
 * Builds the two sidebar menus as plain lists and maps a chosen action back to a panel call. Both
 * builders go through add(), which translates labels and keeps separators between items. The run
 * functions hold no logic of their own: they forward to the panel, which does the checks and asks
 * for confirmation before removing anything.
 */
#include "desktop/panel/sidebar_menus.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

namespace {

// A separator only follows an item and never another separator.
void add(std::vector<SidebarMenuItem>& items, SidebarMenuAction action, std::string_view label) {
  if (action == SidebarMenuAction::Separator) {
    // Handles leading and doubled separators only. A trailing one would stay, so a builder must
    // end with a real item.
    if (items.empty() || items.back().action == SidebarMenuAction::Separator) return;
    items.emplace_back(action, std::string());
    return;
  }
  items.emplace_back(action, core::i18n_translate_owned(label));
}

}  // namespace

std::vector<SidebarMenuItem> project_menu_items() {
  using A = SidebarMenuAction;
  std::vector<SidebarMenuItem> items;
  add(items, A::NewThread, "New Thread");
  add(items, A::OpenInEditor, "Open in Editor");
  add(items, A::EditProject, "Edit");
  add(items, A::Separator, "");
  add(items, A::RemoveProject, "Remove Project\u2026");
  return items;
}

std::vector<SidebarMenuItem> thread_menu_items(bool settled) {
  using A = SidebarMenuAction;
  std::vector<SidebarMenuItem> items;
  add(items, A::OpenInNewTab, "Open in New Tab");
  add(items, A::Separator, "");
  // Exactly one of the two is added, so the toggle is at index 2 in both states.
  if (settled) add(items, A::Unarchive, "Unarchive");
  else add(items, A::Archive, "Archive");
  add(items, A::Separator, "");
  add(items, A::DeleteThread, "Delete\u2026");
  return items;
}

void run_project_menu_item(AgentPanel& panel, SidebarMenuAction action, const std::filesystem::path& folder) {
  switch (action) {
    case SidebarMenuAction::NewThread: panel.new_thread_in_folder(folder); return;
    case SidebarMenuAction::OpenInEditor: panel.open_in_editor(folder); return;
    case SidebarMenuAction::EditProject: panel.open_project_dialog(folder); return;
    case SidebarMenuAction::RemoveProject: panel.confirm_remove_project(folder); return;
    // Separators and the thread menu's actions do nothing here.
    default: return;
  }
}

void run_thread_menu_item(AgentPanel& panel, SidebarMenuAction action, uint64_t thread) {
  switch (action) {
    case SidebarMenuAction::OpenInNewTab: panel.open_thread_in_tab(thread); return;
    case SidebarMenuAction::Archive: panel.set_thread_archived(thread, true); return;
    // Both toggles share one panel method; only the flag differs.
    case SidebarMenuAction::Unarchive: panel.set_thread_archived(thread, false); return;
    case SidebarMenuAction::DeleteThread: panel.confirm_delete_thread(thread); return;
    default: return;
  }
}

}  // namespace mirvane::desktop
