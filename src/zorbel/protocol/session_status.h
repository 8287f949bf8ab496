// Where a session stands: starting its agent, running a turn, waiting on an
// approval, idle, suspended (its agent stopped, to start again on the next
// prompt) or closed. The session record and the `status` event carry it as
// its text ("starting", "running", "waiting", "idle", "suspended",
// "closed"), read once here.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorbel {

enum class SessionStatus : std::uint8_t { idle, starting, running, waiting, suspended, closed };

// The status its text names; nullopt for any other text.
std::optional<SessionStatus> parse_session_status(std::string_view text);

// The session's text for it.
std::string_view session_status_text(SessionStatus status);

// Whether the session is doing something: starting, running or waiting.
inline bool session_status_busy(SessionStatus s) {
  return s == SessionStatus::starting || s == SessionStatus::running || s == SessionStatus::waiting;
}

}  // namespace zorbel

namespace mirvane::base::codec {

// Stored as its text. A text naming no status (one a later daemon may send)
// reads as idle, so that nothing waits for a session no one drives.
template <>
struct Codec<zorbel::SessionStatus> {
  static bool read(Value& v, zorbel::SessionStatus& out, Ctx& ctx) {
    if (!v.is_string()) return ctx.invalid_type(v, "a string");
    out = zorbel::parse_session_status(v.as_string()).value_or(zorbel::SessionStatus::idle);
    return true;
  }
  template <class W>
  static void write(W& w, zorbel::SessionStatus status) {
    w.string(zorbel::session_status_text(status));
  }
};

}  // namespace mirvane::base::codec
