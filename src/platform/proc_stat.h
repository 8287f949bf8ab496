// The kernel's one-line record of a process (/proc/<pid>/stat): the single
// reader of it. Blocking (reads /proc), cheap; callable from any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace mirvane::platform {

struct ProcStat {
  // Field 3: 'R' running, 'S' sleeping, 'D' in a wait it cannot leave,
  // 'T'/'t' stopped, 'Z' ended and not yet collected, 'X' dead.
  char state = '?';
  // Field 4: the parent's id (0 for the kernel's own first processes).
  pid_t ppid = 0;
  // Field 5: the process group it belongs to (its own id when it leads
  // one).
  pid_t pgrp = 0;
  // Field 22: when the process started, in clock ticks since boot. With the
  // pid it names one process: a recycled pid does not share it.
  unsigned long long start_time = 0;
};

// Parses the text of a stat record. The command name (field 2) may hold
// spaces and parentheses, so the fields are counted from its last ')'.
// nullopt when the text is cut short before field 22 or a field read here
// is not a number.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// The stat record of process `pid` now; nullopt when there is no such
// process (or its record cannot be read or parsed). Zombies have one.
std::optional<ProcStat> read_proc_stat(pid_t pid);

}  // namespace mirvane::platform
