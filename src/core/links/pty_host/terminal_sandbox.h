// Where a thread's terminal runs: inside the thread's sandbox at the level
// the thread has now, as its agent does; unsandboxed at full access only.
// A terminal keeps the level it opened at; once its thread is lowered
// below it, it ends.
#pragma once

#include "base/result.h"
#include "platform/pty.h"
#include "zorbel/agents/sandbox.h"

#include <cstdint>

namespace mirvane::core {

// A thread's terminal program and the level it runs at.
struct ThreadTerminal {
  platform::PtySetup setup;
  zorbel::SandboxLevel level = zorbel::SandboxLevel::read_only;
};

// `setup` as terminal `thread` opened may run it: unchanged at full access;
// else inside bubblewrap at the thread's level, its folders (as published,
// none for a thread not published, which counts as read-only) the only ones
// it may write at edit. An error naming the level where bubblewrap cannot
// run here: the terminal is then not opened. Blocking (it may try
// bubblewrap once).
base::Result<ThreadTerminal> terminal_in_thread_sandbox(platform::PtySetup setup, uint64_t thread);

// The level a terminal of `thread` opens at now: its published access's
// (read-only for a thread not published).
zorbel::SandboxLevel thread_terminal_level(uint64_t thread);

// Whether a terminal opened at `opened` may do more than one opened at
// `now`: read-only < edit < none (unsandboxed). Such a terminal of a
// thread now at `now` is ended.
bool terminal_level_exceeds(zorbel::SandboxLevel opened, zorbel::SandboxLevel now);

}  // namespace mirvane::core
