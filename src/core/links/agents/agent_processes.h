// The agent processes this service started, each with the thread it works
// for, and the terminals it started for the user: the ground on which a
// control connection is told to come from an agent thread or from the user,
// whatever its request claims.
#pragma once

#include "base/result.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace mirvane::core {

// Records that process `pid` (as it is now: its start time is kept, so a
// recycled id never matches) is an agent working for `thread`.
void agent_process_record(pid_t pid, uint64_t thread);
// Records that process `pid` (as it is now) is a terminal this service
// started for the user: what runs under it is the user's.
void agent_process_record_user(pid_t pid);
// Forgets `pid`.
void agent_process_forget(pid_t pid);

// Whose process `pid` is. The nearest recorded process among `pid` and its
// parents up to this service decides (its thread, or the user for a user's
// terminal); else a process this service started itself, by the
// `MIRVANE_THREAD` it was started with. A thread, or none for the user: a
// process whose chain of parents never passes through this service (the
// user's own shell), or this service itself. An error, to be refused, for a
// process this service's tree holds that nothing places (started by it
// without a thread and unrecorded, or adopted by it from a tree that ended)
// and when the chain cannot be read to its end (a process on it has exited,
// or it is implausibly long): such a process is never taken for the user.
// Blocking (/proc).
base::Result<std::optional<uint64_t>> agent_process_trace(pid_t pid);
// The thread agent_process_trace finds, none for the user and for every
// error alike: only for looking a thread up, never for telling the user.
std::optional<uint64_t> agent_thread_of_process(pid_t pid);

// What is known of the process at the other end of a loopback TCP
// connection to this process.
struct LoopbackPeer {
  enum class Kind {
    // This process itself holds the other end (an in-process client).
    self,
    // A descendant of this process holds it: `pid`.
    descendant,
    // The connection is open and no process of this service's tree holds
    // its other end: a process of the user's own (the desktop, a shell).
    outside,
    // Nothing can be vouched for: the other end is gone (closed at once),
    // not found, found more than once, or a descendant's open files could
    // not be read. Callers refuse such a peer.
    untraced,
  };
  Kind kind = Kind::untraced;
  pid_t pid = 0;
};

// The process at the other end of a loopback TCP connection to this
// process: `peer_port` is the connection's port on the other side,
// `local_port` this side's. Every loopback address counts (127.0.0.0/8,
// ::1 and IPv4 addresses mapped into IPv6), as platform/loopback_peer.h
// finds it over this process's tree. Blocking (it asks the kernel and reads
// /proc).
LoopbackPeer loopback_peer_process(uint16_t peer_port, uint16_t local_port);

}  // namespace mirvane::core
