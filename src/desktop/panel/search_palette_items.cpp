/*
 * Builds palette rows from threads, project folders and terminal pages. Each row wraps one action
 * carrying the id or folder needed when the row is chosen, and adds a title and an icon for
 * display. The builders only read their arguments and keep no state, so a row shows what was true
 * when it was built. Rows come out in input order, because the palette does the ranking and
 * cutting later.
 */
#include "desktop/panel/search_palette_items.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel_request.h"

namespace mirvane::desktop {

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";

SearchItem folder_item(SearchActionKind kind, const std::filesystem::path& folder) {
  SearchAction action(kind);
  action.folder = folder;
  SearchItem item(std::move(action));
  item.title = core::project_display_name(folder);
  item.icon = "folder";
  return item;
}

}  // namespace

std::string palette_thread_detail(const MirrorState& state, const core::Thread& thread,
                                  std::string_view local_name) {
  std::string detail;
  // A device name equal to the machine id counts as no name: the thread's own machine_name is
  // tried next and the raw id comes last. For machine "dev-2" with no known host and machine_name
  // "Old laptop", the line starts with "Old laptop".
  if (!thread.machine) detail = std::string(local_name);
  else if (std::string name = mirror_device_name(state, *thread.machine); name != *thread.machine)
    detail = std::move(name);
  else
    detail = thread.machine_name.value_or(*thread.machine);
  detail += kSeparator;
  if (thread.project) {
    detail += core::project_display_name(*thread.project);
    detail += kSeparator;
    detail += core::i18n_translate(thread.worktree ? "Worktree" : "Current folder");
  } else {
    detail += core::i18n_translate("Chats only");
  }
  return detail;
}

std::vector<SearchItem> palette_thread_items(const MirrorState& state, std::string_view local_name) {
  std::vector<SearchItem> out;
  for (const core::Thread& t : state.store.threads) {
    // Having a bot lifts only the group rule; a bot's chat must still pass the member and
    // non-empty checks.
    if (t.member_of || (t.group && !t.bot) || !mirror_thread_nonempty(state, t)) continue;
    SearchAction action(SearchActionKind::OpenThread);
    action.thread = t.id;
    SearchItem item(std::move(action));
    item.title = t.title;
    item.agent = t.agent;
    item.subtitle = palette_thread_detail(state, t, local_name);
    item.updated_at = static_cast<int64_t>(t.updated_at);
    item.icon = "message-square";
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<SearchItem> palette_project_items(const std::vector<std::filesystem::path>& folders) {
  std::vector<SearchItem> out;
  for (const std::filesystem::path& f : folders) out.push_back(folder_item(SearchActionKind::OpenProject, f));
  return out;
}

std::vector<SearchItem> palette_project_entries(const std::vector<std::filesystem::path>& folders,
                                                const std::optional<std::filesystem::path>& active) {
  std::vector<SearchItem> out;
  // Without an active folder nothing is skipped. With "/work/./web/" active, same_path still drops
  // "/work/web".
  for (const std::filesystem::path& f : folders)
    if (!active || !same_path(f, *active)) out.push_back(folder_item(SearchActionKind::NewThread, f));
  return out;
}

std::vector<SearchItem> palette_terminal_page_items(const std::vector<PalettePage>& pages) {
  std::vector<SearchItem> out;
  for (const PalettePage& p : pages) {
    SearchAction action(SearchActionKind::TerminalCommand);
    action.text = p.id;
    SearchItem item(std::move(action));
    item.title = p.title;
    item.icon = "square-terminal";
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace mirvane::desktop
