// Where a thread's terminal runs: inside the thread's sandbox at the level
// the thread has now, as its agent does; unsandboxed at full access only.
// A terminal keeps the level and folders it opened with; once its thread
// is lowered below that level, or loses one of those folders, it ends.
#pragma once

#include "base/result.h"
#include "platform/pty.h"
#include "zorbel/agents/sandbox.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace mirvane::core {

// What a thread's terminal was given when it opened: the level it runs at
// and the thread's folders its sandbox shows (real paths, each once; none
// for an unsandboxed terminal, which reaches everything at full access).
struct TerminalReach {
  zorbel::SandboxLevel level = zorbel::SandboxLevel::read_only;
  std::vector<std::filesystem::path> folders;
};

// A thread's terminal program and what it was given.
struct ThreadTerminal {
  platform::PtySetup setup;
  TerminalReach reach;
};

// `setup` as terminal `thread` opened may run it: unchanged at full access;
// else inside bubblewrap at the thread's level, its folders (as published,
// none for a thread not published, which counts as read-only) the only ones
// it may write at edit. An error naming the level where bubblewrap cannot
// run here: the terminal is then not opened. Blocking (it may try
// bubblewrap once).
base::Result<ThreadTerminal> terminal_in_thread_sandbox(platform::PtySetup setup, uint64_t thread);

// Whether a terminal opened at `opened` may do more than one opened at
// `now`: read-only < edit < none (unsandboxed).
bool terminal_level_exceeds(zorbel::SandboxLevel opened, zorbel::SandboxLevel now);

// Whether a terminal of `thread` that opened with `opened` reaches past the
// thread's published scope now: its level exceeds the thread's, or one of
// its folders is neither one of the thread's folders nor below one (each
// compared as a real path). Such a terminal is ended; a thread not
// published keeps no folder. Blocking (it may resolve the folders).
bool terminal_beyond_thread(const TerminalReach& opened, uint64_t thread);

}  // namespace mirvane::core
