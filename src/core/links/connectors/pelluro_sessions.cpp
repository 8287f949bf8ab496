/*
 * Keeps one process-wide map behind a mutex that each public function holds for its whole body;
 * lookups return a copy, so nothing points into the map after unlocking.
 */
#include "core/links/connectors/pelluro_sessions.h"

#include <map>
#include <mutex>

namespace mirvane::core::pelluro {

namespace {

constexpr std::size_t kMaxSessions = 256;

struct Memory {
  std::mutex mu;
  std::map<std::string, std::string> sessions;
};

Memory& memory() {
  // Never destroyed, so calls during static destruction still find it alive.
  static auto& m = *new Memory;
  return m;
}

}  // namespace

void pelluro_remember_session(const std::string& session_id, const std::string& connector) {
  auto& m = memory();
  std::lock_guard lock(m.mu);
  // Tested before the key is looked up, so renewing a known id also clears a full map.
  if (m.sessions.size() >= kMaxSessions) m.sessions.clear();
  m.sessions[session_id] = connector;
}

std::optional<std::string> pelluro_session_connector(const std::string& session_id) {
  auto& m = memory();
  std::lock_guard lock(m.mu);
  auto it = m.sessions.find(session_id);
  if (it == m.sessions.end()) return std::nullopt;
  return it->second;
}

void pelluro_forget_sessions() {
  auto& m = memory();
  std::lock_guard lock(m.mu);
  m.sessions.clear();
}

}  // namespace mirvane::core::pelluro
