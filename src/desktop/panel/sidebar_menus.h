// The sidebar's two menus, as data: the project menu of one folder and the
// thread menu of one thread, their items in order with their labels and
// the panel operation each starts. The right-click menu and the row's menu
// button show the same items; the view turns them into popup entries.
#pragma once

#include "desktop/panel/agent_panel.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::desktop {

enum class SidebarMenuAction : uint8_t {
  Separator,
  NewThread,
  OpenInEditor,
  EditProject,
  RemoveProject,
  OpenInNewTab,
  Archive,
  Unarchive,
  DeleteThread,
};

struct SidebarMenuItem {
  SidebarMenuItem(SidebarMenuAction a, std::string l) : action(a), label(std::move(l)) {}
  SidebarMenuAction action;
  // The translated label; empty for a separator.
  std::string label;
  bool operator==(const SidebarMenuItem&) const = default;
};

// "New Thread", "Open in Editor", "Edit", a separator, "Remove Project…".
std::vector<SidebarMenuItem> project_menu_items();
// "Open in New Tab", a separator, "Archive" (or "Unarchive" for a thread
// `settled` when its row was drawn), a separator, "Delete…".
std::vector<SidebarMenuItem> thread_menu_items(bool settled);

// What a click on the item does: the project menu's items act on `folder`,
// the thread menu's on `thread`.
void run_project_menu_item(AgentPanel& panel, SidebarMenuAction action, const std::filesystem::path& folder);
void run_thread_menu_item(AgentPanel& panel, SidebarMenuAction action, uint64_t thread);

}  // namespace mirvane::desktop
