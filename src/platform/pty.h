// Programs on a pseudo terminal (forkpty).
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace mirvane::platform {

struct PtySetup {
  // The program (an absolute path, or a name looked up on the PATH of this
  // process) and its arguments; argv[0] is what the program sees as its name.
  std::string program;
  std::vector<std::string> argv;
  std::optional<std::filesystem::path> cwd;
  // The whole environment of the child, "NAME=value" each.
  std::vector<std::string> env;
  uint16_t cols = 80;
  uint16_t rows = 24;
  // Make the child a subreaper of its own tree (kept across exec), as
  // ProcessSetup::adopt_orphans does: what double-forks away below it stays
  // its descendant.
  bool adopt_orphans = false;
  // Start the child inside the IPC scopes of a sandbox, as
  // ProcessSetup::scope_ipc does (platform/ipc_scope.h).
  bool scope_ipc = false;
  // Run here with the child's pid once it exists and before it may run the
  // program: the child waits, still a copy of this process, until this has
  // returned, so what is made of the pid here (a record of whose it is)
  // holds before the program's first step. A child whose parent dies or
  // gives up before then ends without running anything. It runs for a child
  // that may still fail to start (pty_spawn's error follows).
  std::function<void(pid_t)> on_spawned;
};

// A child on the slave side of a new pseudo terminal. The child leads a
// session and a process group of its own (pid == group id). The master
// descriptor is close-on-exec and owned by the caller.
struct PtyChild {
  pid_t pid = -1;
  int master_fd = -1;
};

// Starts the program; an error when no terminal could be made, the folder
// cannot be entered or the program cannot be run (reported by the child
// before it would run anything). The fork runs on the spawner thread
// (platform/spawner_thread.h), so a program that ends with its parent (a
// sandbox started with --die-with-parent) lives as long as this process,
// whichever thread calls and whenever that thread ends.
base::Result<PtyChild> pty_spawn(const PtySetup& setup);

// Tells the terminal (and with it the foreground program) its new size.
base::Status pty_resize(int master_fd, uint16_t cols, uint16_t rows);

// Appends to `buf[0, *used)` what the terminal `master_fd` holds right now,
// without waiting, until `cap` bytes are used; blocks for nothing.
void pty_read_ready(int master_fd, char* buf, size_t cap, size_t* used);

// The login shell of the user: $SHELL, else the password database's entry,
// else /bin/sh.
std::string user_login_shell();

}  // namespace mirvane::platform
