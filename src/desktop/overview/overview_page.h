// The Project Overview's pages as plain data: which page the selected chat
// gets (the bot page, the group overview, the project overview, the
// permissions page, or the model picker, which draws itself), and for each its 28 px rows in order with their ids,
// icons, texts and what a click on them asks for. Built afresh from the
// mirrored hub state on every showing; no Qt.
#pragma once

#include "desktop/mirror/mirror_state.h"
#include "desktop/overview/agent_row_state.h"
#include "desktop/overview/overview_tasks.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

enum class OverviewPageKind { Bot, CloudBot, Group, Project, Permissions, ModelPicker };

// What a row's leading element is: a kit icon, or a picture keyed by
// `lead_key` (a bot's avatar seeded with its id, a group's member stack,
// a workspace's avatar, an agent's icon).
enum class OverviewLead { Icon, BotAvatar, GroupStack, WorkspaceAvatar, AgentIcon };

enum class OverviewTone { Normal, Muted, Danger, Warning };

// What a click on a row asks of the window. `Back` and `ShowPermissions`
// keep the popover open; the others close it first, except the surface
// rows, which close it only when the surface was shown.
enum class OverviewClick {
  None,
  OpenBotDialog,
  OpenBotImChannels,
  ShowPermissions,
  OpenModelPicker,
  OpenAgentSettings,
  OpenWorkspaceSettings,
  ShowFolderSurface,
  OpenGroupDialog,
  OpenGroupImChannels,
  OpenProjectInEditor,
  ShowFiles,
  ShowTerminal,
  ShowDiff,
  Back,
  SetAccess,
};

struct OverviewRow {
  std::string id;
  OverviewLead lead = OverviewLead::Icon;
  // The icon's name, or the picture's key (bot id, agent id, workspace
  // icon).
  std::string lead_key;
  std::string label;
  // Muted text after the label (an effort, a member count).
  std::string detail;
  // Icon name at the end of the row; empty for rows that only inform.
  std::string trailing;
  std::string tooltip;
  OverviewTone tone = OverviewTone::Normal;
  OverviewTone lead_tone = OverviewTone::Muted;
  // Drawn at half opacity, clicks ignored.
  bool inert = false;
  OverviewClick click = OverviewClick::None;
  // The access key of a permissions row, the bot or thread a click names.
  std::string arg;
  // A permissions row of the current access.
  bool checked = false;
  bool operator==(const OverviewRow&) const = default;
};

struct OverviewPage {
  OverviewPageKind kind = OverviewPageKind::Project;
  std::vector<OverviewRow> rows;
  // The cloud agent's address under its rows; empty: none.
  std::string caption;
  std::optional<OverviewTasksSection> tasks;
};

// The git facts of one folder as the overview reads them.
struct OverviewGit {
  std::optional<std::string> device;
  std::filesystem::path folder;
  bool repo = false;
  std::optional<std::string> branch;
  std::size_t changed = 0;
  bool operator==(const OverviewGit&) const = default;
};

// What a page is built from besides the hub state.
struct OverviewInputs {
  std::optional<uint64_t> selected_thread;
  std::optional<std::string> active_workspace;
  // The window's location: device (none: this one) and folder.
  std::optional<std::string> device;
  std::optional<std::filesystem::path> folder;
  // The window has a folder of its own (the group's folder row opens it).
  bool own_folder = false;
  // The agent panel's project folder for the selection.
  std::optional<std::filesystem::path> project_folder;
  std::optional<OverviewGit> git;
  // The agent row of a local bot (agent_row_state).
  AgentRowState agent_row;
  std::string local_device_name;
  bool permissions = false;
  // The model picker is shown; it wins over `permissions`.
  bool model_picker = false;
  int64_t now = 0;
};

// The page the selection gets now.
OverviewPage overview_page(const MirrorState& state, const OverviewInputs& in);

// The access the selected thread works with: its own when it is a bot
// thread outside a group, else none.
std::optional<std::string> selected_thread_access(const MirrorState& state, std::optional<uint64_t> thread);

// "Context 1.2k / 200k" (or "Context 1.2k"), and whether it is drawn in the
// warning colour (80 % of the window or more, saturating arithmetic).
std::pair<std::string, bool> overview_context_text(const core::ContextUsage& usage);

// The icon of an access text: "ask", "read_only", "edit", else lock-open.
std::string access_icon(std::string_view access);

}  // namespace mirvane::desktop
