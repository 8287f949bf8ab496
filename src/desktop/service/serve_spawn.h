// Starting `serve` for a desktop that found no service, and watching it.
#pragma once

#include "base/result.h"

#include <sys/types.h>

#include <filesystem>

namespace mirvane::desktop {

// `serve.log` in the app home.
std::filesystem::path serve_log_path();

// Starts `exe` (this executable) with `serve` in a session of its own, standard
// input on /dev/null and both output streams appended to serve.log (0600).
// The service outlives the desktop: it is never tied to this process's
// life and never stopped from here.
base::Result<pid_t> serve_spawn_direct(const std::filesystem::path& exe);

// Hands a child to a detached thread that only reaps it.
void serve_child_reap_detached(pid_t pid);

}  // namespace mirvane::desktop
