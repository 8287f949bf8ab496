// `mirvane pty-daemon`: the PTY service on its own, so terminals outlive
// the background service. One per app home (a lock file); it describes
// itself in pty-daemon.json (0600) and ends its sessions and that record
// on SIGTERM or SIGINT.
#pragma once

namespace mirvane::core {

// The exit status: 0 after a signal ended it, 1 when it could not start
// (another daemon runs: "mirvane: pty-daemon is already running (pid N)").
int pty_daemon_command();

}  // namespace mirvane::core
