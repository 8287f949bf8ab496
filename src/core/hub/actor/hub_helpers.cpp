/*
 * Reads request parameters, words error replies and answers questions about a `HubState` passed by
 * const reference. A value read by `param_optional_text` can go through `text_or_default`, which
 * turns a type error into a fallback. The state checks are linear scans, and those over workspaces
 * skip entries with a `device`, so an id used only by another device's workspace counts as neither
 * local nor taken.
 */
#include "core/hub/actor/hub_helpers.h"

#include "base/ascii.h"
#include "base/uuid.h"
#include "core/model/threads/thread_paths.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::string_view json_type_name(const codec::Value& v) {
  if (v.is_null()) return "null";
  if (v.is_bool()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  // Reached once every other kind is ruled out, so a new value kind would be reported as a string
  // unless it is tested above.
  return "string";
}

}  // namespace

// Parameters that are not an object, a missing key and a value of another type all end in the same
// error.
base::Result<std::string> param_required_text(const codec::Value& params, std::string_view key) {
  if (params.is_object()) {
    if (const auto* v = params.find(key); v && v->is_string()) return v->as_string();
  }
  return base::make_error("{} is required", key);
}

base::Result<std::optional<std::string>> param_optional_text(const codec::Value& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (value.is_string()) return std::optional<std::string>(value.as_string());
  return base::make_error("invalid type: {}, expected a string", json_type_name(value));
}

std::optional<std::string> text_or_default(base::Result<std::optional<std::string>> read,
                                           std::optional<std::string> fallback) {
  // Only a failed read gives the fallback. A null value is a successful read, so it yields none
  // even when a fallback is supplied.
  if (!read.ok()) return fallback;
  return std::move(read).value();
}

std::string invalid_target_text(const base::Error& e) {
  return fmt::format("invalid target: {}", e.message());
}

std::string invalid_missed_text(const base::Error& e) {
  return fmt::format("invalid missed policy: {}", e.message());
}

std::string new_uuid_text() { return base::uuid_hyphenated(base::uuid_v4()); }

std::optional<std::string> none_if_default(std::optional<std::string> text) {
  if (text && *text == "default") return std::nullopt;
  return text;
}

std::optional<std::string> local_workspace_or_none(const std::optional<std::string>& id,
                                                   const HubState& state) {
  if (!id) return std::nullopt;
  for (const auto& w : state.store.workspaces)
    if (w.id == *id && !w.device) return id;
  return std::nullopt;
}

bool workspace_id_free(const HubState& state, std::string_view id) {
  for (const auto& w : state.store.workspaces)
    if (w.id == id && !w.device) return false;
  return true;
}

std::optional<Bot> find_bot_by_name(std::optional<Bot> found, const HubState& state, std::string_view name) {
  // An earlier match is returned untouched, so the name is compared only when that search found
  // nothing.
  if (found) return found;
  for (const auto& b : state.store.bots)
    if (base::eq_ignore_ascii_case(b.name, name)) return b;
  return std::nullopt;
}

base::Status check_thread_writable(std::optional<uint64_t> thread, const HubState& state) {
  if (!thread) return base::ok_status();
  const Thread* t = hub_state_thread(state, *thread);
  // An unknown thread id passes, so callers that need the thread to exist must check that
  // themselves.
  if (t && t->access == AccessLevel::read_only) return base::make_error("this thread is read only");
  return base::ok_status();
}

bool pending_has_turn(const std::deque<PendingPrompt>& pending, std::string_view turn_id) {
  for (const auto& p : pending)
    if (p.turn_id == turn_id) return true;
  return false;
}

bool ended_has_turn(const std::deque<EndedTurn>& ended, std::string_view turn_id) {
  for (const auto& e : ended)
    if (e.turn_id == turn_id) return true;
  return false;
}

bool project_lists_equal(const std::vector<std::filesystem::path>& a,
                         const std::vector<std::filesystem::path>& b) {
  if (a.size() != b.size()) return false;
  // Pairs are compared by position, so the same folders in another order count as different.
  for (size_t i = 0; i < a.size(); ++i)
    if (!paths_equal_normalized(a[i].native(), b[i].native())) return false;
  return true;
}

}  // namespace mirvane::core
