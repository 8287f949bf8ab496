// The IPC scopes of a sandboxed child (Landlock's scopes, ABI 6): it can
// reach no abstract unix socket and signal no process made outside its own
// domain, while its network and named sockets stay as they are. Used by the
// spawners of this module (process.cpp, pty.cpp) in the forked child.
#pragma once

namespace mirvane::platform {

// In a forked child before exec: raw system calls only, async-signal-safe.
// Sets no_new_privs and restricts the process to the scopes; a kernel
// without them refuses the ruleset and the child goes on unconfined (see
// landlock_scopes_supported in process.h).
void apply_ipc_scope_in_child();

}  // namespace mirvane::platform
