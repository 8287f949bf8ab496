// Starting and waiting for child processes.
#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace mirvane::platform {

struct ProcessSetup {
  // The program (looked up on PATH when it has no slash) and its arguments;
  // argv[0] is the program itself.
  std::vector<std::string> argv;
  std::optional<std::filesystem::path> cwd;
  // Variables to set (a value) or remove (nullopt) on top of the inherited
  // environment.
  std::map<std::string, std::optional<std::string>> env;
  // Put the child in a process group of its own, so the whole tree can be
  // stopped together.
  bool new_process_group = false;
  // Kill the child when this process dies, whichever thread starts it and
  // whenever that thread ends (the fork runs on a thread that lives as long
  // as the process: platform/spawner_thread.h).
  bool die_with_parent = false;
  // Make the child a subreaper of its own tree (kept across exec): a
  // process of the tree whose parent ends is adopted by the child rather
  // than by init, so the tree stays whole under it and kill_process_tree
  // finds even what double-forked away.
  bool adopt_orphans = false;
  // Start the child in a session of its own: no controlling terminal, and
  // out of this process's group (a terminal's hang-up or ^C misses it).
  bool new_session = false;
  // Confine the child and everything it starts with Landlock's scopes
  // (no new privileges, then a domain that handles no file or network
  // access): it cannot connect to an abstract unix socket or signal a
  // process made outside that domain, while its file system, network and
  // pathname sockets stay as they are. Abstract sockets live in the network
  // namespace, so only a namespace of its own would hide them otherwise, and
  // that would cut the child off the network; seccomp cannot tell an
  // abstract address from a path. Where the kernel lacks these scopes
  // (before Linux 6.12) the child starts unconfined: see
  // landlock_scopes_supported.
  bool scope_ipc = false;
  // Descriptors the child gets beyond its standard streams: each `from`
  // (a descriptor of this process, left open here) appears in the child as
  // number `to` (3 or more, each once). Every other descriptor of this
  // process is closed in the child whatever its close-on-exec flag, so no
  // child holds a listening socket, file or pipe of this process.
  struct InheritedFd {
    int from = -1;
    int to = -1;
  };
  std::vector<InheritedFd> inherit_fds;
  // Run here with the child's pid once it exists and before it may run the
  // program: the child waits, still a copy of this process, until this has
  // returned, so what is made of the pid here (a record of whose it is)
  // holds before the program's first step. A child whose parent dies or
  // gives up before then ends without running anything. It runs for a child
  // that may still fail to start (the spawn's error follows).
  std::function<void(pid_t)> on_spawned;
};

struct ExitStatus {
  // The exit code, or 128 + the signal number for a child killed by one.
  int code = 0;
  std::optional<int> signal;
};

// Runs a program with the standard streams inherited and waits for it.
// A wait interrupted by a signal is retried.
base::Result<ExitStatus> run_inherit(const ProcessSetup& setup);

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Runs a program with `input` on its standard input, collecting its
// standard output and error. With a timeout, a child still running when it
// expires is killed with its whole tree (kill_process_tree) and
// `timed_out` is set; what the tree wrote until then is kept.
base::Result<Captured> run_capture(const ProcessSetup& setup, std::string_view input = {},
                                   std::optional<std::chrono::milliseconds> timeout = {});

// How each standard stream of a child started by spawn_piped is set up.
enum class StdioMode { pipe, null, inherit };

struct StdioSetup {
  StdioMode in = StdioMode::pipe;
  StdioMode out = StdioMode::pipe;
  StdioMode err = StdioMode::pipe;
};

// A child started by spawn_piped. The parent's ends of the pipes are
// close-on-exec and owned by the caller (-1 where the stream is not piped).
struct PipedChild {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts a program with its standard streams set up as `stdio` says and
// returns at once. With `new_process_group` the child leads a group of its
// own (the parent sets it too, so it holds before this call returns).
base::Result<PipedChild> spawn_piped(const ProcessSetup& setup, StdioSetup stdio = {});

// Starts a program with standard input on /dev/null and standard output and
// error both on `out_fd` (which the child gets a copy of), and returns its
// pid at once. It stays a child of this process, to be reaped with try_reap
// or wait_child; nothing here stops it.
base::Result<pid_t> spawn_to_fd(const ProcessSetup& setup, int out_fd);

// A pipe with both ends close-on-exec: {read end, write end}. For passing
// an end to a child through `inherit_fds`.
base::Result<std::pair<int, int>> make_pipe();

// Opens a pidfd for `pid`: readable once the process has exited.
base::Result<int> open_pidfd(pid_t pid);

// Sends `sig` to a process, or to every process of the group `pgid`.
// Returns false when the target does not exist or may not be signalled.
bool signal_process(pid_t pid, int sig);
bool signal_process_group(pid_t pgid, int sig);

// Collects the exit status of a child without waiting: nullopt while it
// runs. An error when `pid` is not a child of ours (already reaped).
base::Result<std::optional<ExitStatus>> try_reap(pid_t pid);
// Waits for a child to end and collects its status; EINTR is retried.
base::Result<ExitStatus> wait_child(pid_t pid);

// The start time of a process as the kernel records it (the 22nd field of
// /proc/<pid>/stat, in clock ticks since boot): with the pid, an identity
// that a recycled pid does not share. nullopt when there is no such process.
std::optional<std::string> process_start_identity(pid_t pid);
// The same identity of a process whose stat record was read already.
struct ProcStat;
std::string process_start_identity(const ProcStat& st);

// Makes writes to a pipe whose reader has gone fail with EPIPE instead of
// ending this process (children get the default back when they start).
void ignore_broken_pipe_signal();

// The path of the running executable.
base::Result<std::filesystem::path> current_executable();

// True when process `pid` runs the same executable file as this process
// (its /proc/<pid>/exe names the same file).
bool is_running_executable(pid_t pid);

// Detaches from the controlling terminal: a new session; standard input
// on a terminal is pointed at /dev/null, and standard output and error on
// a terminal or on /dev/null are appended to `log` (made 0600 when
// missing), or pointed at /dev/null when it cannot be opened. Streams the
// starter redirected elsewhere (a file, a pipe, the journal) stay.
void detach_from_terminal(const std::filesystem::path& log);

// Whether this kernel offers the Landlock scopes `scope_ipc` applies.
bool landlock_scopes_supported();

// Environment of this process.
std::optional<std::string> get_env(const char* name);
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

}  // namespace mirvane::platform
