// How a main window's workspace follows its agent panel's selection: the
// work folder that replaces the project folder for the file tree and git,
// the device the selection lives on, the bot or group chat shown. Plain
// state and the rule that updates it; the window acts on what changed.
#pragma once

#include "desktop/panel/agent_panel.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::desktop {

struct WorkspaceFollow {
  std::optional<std::filesystem::path> work_folder;
  std::optional<RemoteLocation> remote_location;
  std::optional<std::string> selected_bot;
  bool bot_conversation = false;
  // A plain chat on another device.
  std::optional<uint64_t> remote_chat_thread;
};

// What the panel says about its selection now.
struct PanelSelection {
  std::optional<std::filesystem::path> work_folder;
  std::optional<RemoteLocation> remote_location;
  std::optional<std::string> bot;
  std::optional<uint64_t> remote_chat;
  bool bot_conversation = false;
};

PanelSelection panel_selection(AgentPanel& panel);

struct FollowChange {
  bool folder = false;
  bool side_panels = false;
  // A new bot or kind of chat: the overview's sub-pages close.
  bool bot = false;
  bool operator==(const FollowChange&) const = default;
};

// Takes `now` into `state`; a folder change also makes the side panels due.
FollowChange follow_selection(WorkspaceFollow& state, const PanelSelection& now);

// The folder the file tree, git and side panels show.
const std::optional<std::filesystem::path>& shown_folder(const WorkspaceFollow& state,
                                                          const std::optional<std::filesystem::path>& folder);

// The device and folder in effect: where the selection lives when that is
// another device, else this computer and the shown folder.
WorkFolder folder_location_of(const WorkspaceFollow& state, const std::optional<std::filesystem::path>& folder);

// "api-server — Mirvane", or the base text alone without a folder.
std::string workspace_window_title(const std::optional<std::string>& display_name, const std::string& base);

}  // namespace mirvane::desktop
