// The one thread of this process that makes the forks whose children are
// to die with it. Linux ties a child's parent-death signal
// (PR_SET_PDEATHSIG, and bubblewrap's --die-with-parent, which sets it on
// itself) to the thread that forked, not to the process: a child forked on a
// pool thread would be killed when that thread ends. This thread never ends.
#pragma once

#include <functional>
#include <sys/types.h>

namespace mirvane::platform {

// What a fork on the spawner thread gave: the pid (-1 when the fork failed)
// and the fork's errno then (EAGAIN, and no fork, when the spawner thread
// could not be started).
struct SpawnerFork {
  pid_t pid = -1;
  int error = 0;
};

// Runs `make_fork` (a call to fork() or forkpty(), returning what it
// returns) on the spawner thread, started on first use, and returns once it
// has. In the child, the signal mask of the calling thread is put back and
// `in_child` runs: it must exec or _exit, and may only do what is safe
// after forking a threaded process (it sees the caller's memory as it was).
// Everything the parent does after the fork (on_spawned, the hold's release,
// waiting for the exec) stays with the caller: only the fork itself runs on
// the spawner thread, so nothing it runs can wait for the spawner. Called on
// the spawner thread itself it forks at once. Thread-safe; forks run one at
// a time in the order asked. A copy of this process made by fork alone
// starts a spawner thread of its own on its first use.
SpawnerFork fork_on_spawner_thread(const std::function<pid_t()>& make_fork,
                                   const std::function<void()>& in_child);

}  // namespace mirvane::platform
