// Small read-only helpers of the hub's device-method handler: parameter
// readers, checks against the state and reply builders. They never change
// the state and never wait.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/hub/actor/hub_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The text under `key` when it is a JSON string; else "{key} is required".
base::Result<std::string> param_required_text(const base::codec::Value& params,
                                              std::string_view key);
// Null: none; a string: the text; anything else: an invalid-type error.
base::Result<std::optional<std::string>> param_optional_text(const base::codec::Value& value);
// The value read, or `fallback` when the read failed.
std::optional<std::string> text_or_default(base::Result<std::optional<std::string>> read,
                                           std::optional<std::string> fallback);
std::string invalid_target_text(const base::Error& e);
std::string invalid_missed_text(const base::Error& e);
// A new version-4 UUID as hyphenated text.
std::string new_uuid_text();
// Exactly "default" becomes none; anything else is kept.
std::optional<std::string> none_if_default(std::optional<std::string> text);
// The id when a workspace of this device has it; else none.
std::optional<std::string> local_workspace_or_none(const std::optional<std::string>& id,
                                                   const HubState& state);
// False when a workspace of this device already has the id.
bool workspace_id_free(const HubState& state, std::string_view id);
// `found` when set; else the first bot whose `name` equals `name` with only
// A-Z folded; else none.
std::optional<Bot> find_bot_by_name(std::optional<Bot> found, const HubState& state, std::string_view name);
// "this thread is read only" for an existing thread whose access is
// "read_only"; success otherwise.
base::Status check_thread_writable(std::optional<uint64_t> thread, const HubState& state);
bool pending_has_turn(const std::deque<PendingPrompt>& pending, std::string_view turn_id);
bool ended_has_turn(const std::deque<EndedTurn>& ended, std::string_view turn_id);
// Two lists of equal length whose paths are pairwise equal after path
// normalisation.
bool project_lists_equal(const std::vector<std::filesystem::path>& a,
                         const std::vector<std::filesystem::path>& b);

}  // namespace mirvane::core
