// What the kernel tells of any process by its id: whether it is there, its
// executable and its arguments; and signalling one through a pidfd.
// Blocking (reads /proc), cheap; callable from any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::platform {

// What the null signal tells of process `pid`: it runs and may be signalled
// by this process (`signallable`, a zombie too), there is no such process
// (`absent`; also for an id of 0 or below), or there is one this process may
// not signal, another user's (`foreign`, also when the kernel says nothing
// clearer).
enum class ProcessPresence { signallable, absent, foreign };
ProcessPresence process_presence(pid_t pid);

// Sends `sig` to the process a pidfd names (open_pidfd): that very process,
// whatever became of its id. False when it has ended or may not be
// signalled.
bool signal_pidfd(int pidfd, int sig);

// The executable of process `pid` as the kernel names it (/proc/<pid>/exe:
// it ends in " (deleted)" once the file was removed or replaced). nullopt
// when there is no such process or its executable may not be read (another
// user's).
std::optional<std::filesystem::path> process_executable(pid_t pid);

// The arguments process `pid` was started with (/proc/<pid>/cmdline, as it
// may have rewritten them since); empty when there is no such process or it
// shows none (a zombie, a kernel thread).
std::vector<std::string> process_arguments(pid_t pid);

}  // namespace mirvane::platform
