// The serve role: the multi-user gateway in one process. It runs the REST
// API and the webhook deliverer on one store; several such processes (pods)
// may share one PostgreSQL database, kept apart by the outbox's claims.
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace jovix::cmd {

// Runs until the interrupt or terminate signal; further arguments are
// ignored. Refuses to start without JOVIX_SECRET_KEY.
mirvane::base::Status serve_cmd(const std::vector<std::string>& args);

}  // namespace jovix::cmd
