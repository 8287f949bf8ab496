// The process-wide memory of started connect sessions: session id to
// connector slug, so that a wait given only the session id can address it.
// At most 256 entries: adding to a full memory empties it first. Keys are
// matched exactly. One lock, held only for the map operation.
#pragma once

#include <optional>
#include <string>

namespace mirvane::core::pelluro {

void pelluro_remember_session(const std::string& session_id, const std::string& connector);
std::optional<std::string> pelluro_session_connector(const std::string& session_id);
// Drops every entry (the integration was removed).
void pelluro_forget_sessions();

}  // namespace mirvane::core::pelluro
