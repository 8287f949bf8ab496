// What the Settings page "Workspaces" lists for one device, worked out from
// the mirrored hub state on every draw: its rows (avatar, title, counts,
// whether it can be deleted, whether this window shows it), the
// description and count lines, the row menu's enabling; and the small
// helpers they use (a device's display name, a workspace's conversation
// count, a key name's capitalisation).
#pragma once

#include "core/model/lookup/workspace_lookup.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The host list's name of `device`, else `fallback` (when not empty), else
// the id as `hub_device_name` shows it.
std::string device_display_name(const MirrorState& state, const std::string& device,
                                const std::optional<std::string>& fallback);

// The non-empty threads whose workspace is `id` (exact).
uint64_t workspace_thread_count(const MirrorState& state, std::string_view id);

// The first character upper-cased by Unicode's full mapping, the rest
// unchanged ("tab" → "Tab", "ß" → "SS").
std::string capitalize_first(std::string_view text);

struct WorkspaceRow {
  std::string id, title;
  std::optional<std::string> icon;
  // "{projects} projects · {threads} conversations".
  std::string detail;
  // The confirmation's question.
  std::string delete_question;
  bool deletable = false;
  bool plain_ssh = false;
  bool this_window = false;
  // The row menu's entries.
  bool edit_enabled = false;
  bool delete_enabled = false;
};

struct WorkspacesListing {
  bool usable = true;
  std::string description;
  // "{n} workspaces set up".
  std::string count;
  std::vector<WorkspaceRow> rows;
};

// `device` none: this one. `usable`: whether a chosen device can be worked
// on now.
WorkspacesListing workspaces_listing(const MirrorState& state, const std::optional<std::string>& device,
                                     bool usable, const std::optional<std::string>& active_workspace,
                                     const core::HasCore& has_core);

}  // namespace mirvane::desktop
