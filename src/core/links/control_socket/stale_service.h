// A service that no longer answers: telling whether a process id from its
// records still names it, and clearing what it left in the app home.
#pragma once

#include "core/links/control_socket/control_protocol.h"

#include <cstdint>
#include <optional>

namespace mirvane::core {

// True when `core.json` names process `pid`, and that process runs the
// executable and has the start identity that core.json recorded: a
// recycled id that now names another program, or another process of the
// same program, is not the service.
bool stale_service_is_ours(uint32_t pid);

// Ends the service process `pid` (through a pidfd, and only while
// `stale_service_is_ours` holds for it), then deletes `engine.pid` and
// `core.json` when they name it, and `cli.json` when it still holds
// `endpoint` (without one: when no service holds engine.lock). Reports
// nothing.
void clear_service_files(uint32_t pid, const std::optional<ControlSocket>& endpoint);

}  // namespace mirvane::core
