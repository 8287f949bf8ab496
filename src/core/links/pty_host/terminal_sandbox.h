// Where a thread's terminal runs: inside the thread's sandbox at the level
// the thread has now, as its agent does; unsandboxed at full access only.
#pragma once

#include "base/result.h"
#include "platform/pty.h"

#include <cstdint>

namespace mirvane::core {

// `setup` as terminal `thread` opened may run it: unchanged at full access;
// else inside bubblewrap at the thread's level, its folders (as published,
// none for a thread not published, which counts as read-only) the only ones
// it may write at edit. An error naming the level where bubblewrap cannot
// run here: the terminal is then not opened. Blocking (it may try
// bubblewrap once).
base::Result<platform::PtySetup> terminal_in_thread_sandbox(platform::PtySetup setup, uint64_t thread);

}  // namespace mirvane::core
