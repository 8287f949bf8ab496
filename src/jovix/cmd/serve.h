// The serve role: the multi-user gateway in one process. It runs the REST
// API and the webhook deliverer on one store; several such processes (pods)
// may share one PostgreSQL database, kept apart by the outbox's claims.
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace jovix::cmd {

// Runs until the interrupt or terminate signal. Its one option,
// --secret-file PATH, names a key file used as in the sidecar (made 0600
// when missing) in place of JOVIX_SECRET_KEY; an unknown option or an
// argument is an error. Refuses to start without a key. At start and again
// as it stops it gives back the leases and event claims it holds (all of
// them on SQLite, where it is the only pod).
mirvane::base::Status serve_cmd(const std::vector<std::string>& args);

}  // namespace jovix::cmd
