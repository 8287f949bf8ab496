// Test support: a shell command that leaves processes behind the way an
// agent's commands can, and the reader of the pids it prints.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mirvane::testing {

// Leaves behind one process in a session of its own, one that double-forked
// away, and one that did both; prints their pids, then "ready", then waits.
inline constexpr const char* kEscapees =
    "setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo $!; "
    "(sleep 1001 </dev/null >/dev/null 2>&1 & echo $!); "
    "setsid sh -c 'sleep 1002 </dev/null >/dev/null 2>&1 & echo $!'; "
    "echo ready; exec sleep 1003";

// Reads lines from `fd` up to "ready": the pids printed before it.
inline std::vector<pid_t> read_pids(int fd) {
  std::vector<pid_t> pids;
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == "ready") break;
    pids.push_back(static_cast<pid_t>(std::stoi(line)));
    line.clear();
  }
  return pids;
}

}  // namespace mirvane::testing
