#include "zorbel/protocol/session_status.h"

namespace zorbel {

std::optional<SessionStatus> parse_session_status(std::string_view text) {
  if (text == "idle") return SessionStatus::idle;
  if (text == "starting") return SessionStatus::starting;
  if (text == "running") return SessionStatus::running;
  if (text == "waiting") return SessionStatus::waiting;
  if (text == "suspended") return SessionStatus::suspended;
  if (text == "closed") return SessionStatus::closed;
  return std::nullopt;
}

std::string_view session_status_text(SessionStatus status) {
  switch (status) {
    case SessionStatus::starting: return "starting";
    case SessionStatus::running: return "running";
    case SessionStatus::waiting: return "waiting";
    case SessionStatus::suspended: return "suspended";
    case SessionStatus::closed: return "closed";
    case SessionStatus::idle: break;
  }
  return "idle";
}

}  // namespace zorbel
