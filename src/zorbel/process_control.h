// Agent child processes: starting one in a process group of its own that
// dies with us, ending its whole tree, the pid records a later run uses to
// find agents we left behind, and the collector of its last standard-error
// lines.
#pragma once

#include "base/result.h"
#include "platform/process.h"
#include "zorbel/backend_event.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

namespace asio = boost::asio;

// A command to start: program, arguments, environment changes on top of
// ours (a value sets, nullopt removes), working folder, and whether it is
// started with the IPC scopes of a sandbox (ProcessSetup::scope_ipc: no
// abstract unix sockets and no signals outside its own tree).
struct AgentCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  std::optional<std::filesystem::path> cwd;
  bool scope_ipc = false;
  // Given the child's pid before it runs the program (ProcessSetup::on_spawned).
  std::function<void(pid_t)> on_spawned;
};

// A running agent process with its standard streams piped. It leads its own
// process group, is the subreaper of its own tree (orphans of its commands
// stay its descendants) and is killed when we die. Dropping the
// handle kills the tree and reaps the child (kill on drop). Thread-safe.
class AgentChild {
 public:
  // Starts the command and writes its pid record. `stdio` says which
  // standard streams are piped (all three unless told otherwise).
  static mirvane::base::Result<std::shared_ptr<AgentChild>> spawn(
      const AgentCommand& cmd, asio::any_io_executor ex,
      mirvane::platform::StdioSetup stdio = {});
  ~AgentChild();
  AgentChild(const AgentChild&) = delete;
  AgentChild& operator=(const AgentChild&) = delete;

  // The process id until the child has been reaped.
  std::optional<pid_t> pid() const;

  // The streams, each taken once (nullopt afterwards).
  std::optional<asio::posix::stream_descriptor> take_stdin();
  std::optional<asio::posix::stream_descriptor> take_stdout();
  std::optional<asio::posix::stream_descriptor> take_stderr();

  // Whether the process has exited, asked without waiting and without
  // reaping it; false when the question itself fails.
  bool has_exited() const;

  // Waits until the process has exited and collects its status (once; later
  // calls return the same status). The error of a wait that fails (the
  // child was reaped elsewhere) is returned by every later call too.
  asio::awaitable<mirvane::base::Result<mirvane::platform::ExitStatus>> wait_checked();
  // The same, with a failed wait read as the default status.
  asio::awaitable<mirvane::platform::ExitStatus> wait();

  // Kills the process with every descendant (whatever their group or
  // session), removes the pid record and reaps the child.
  // A second call does nothing.
  void kill_tree();

 private:
  AgentChild(asio::any_io_executor ex, mirvane::platform::PipedChild c, int pidfd);

  asio::any_io_executor ex_;
  mutable std::mutex mu_;
  pid_t pid_;
  bool reaped_ = false;
  mirvane::platform::ExitStatus status_;
  std::optional<std::string> wait_error_;
  int stdin_fd_, stdout_fd_, stderr_fd_;
  int pidfd_;
};

// Ends an agent process with everything it started, removes its pid record
// and reaps it. Never fails.
void kill_process_tree(AgentChild& child);

// The pid record of an agent process: <zorbel home>/pids/<pid>, holding the
// process's start identity.
void pid_record_write(pid_t pid);
void pid_record_remove(pid_t pid);

// The variable every agent process (and so everything it starts) carries:
// "<pid>:<start identity>:<zorbel home>" of the process that started it.
inline constexpr const char* kAgentOwnerVariable = "ZORBEL_AGENT_OWNER";
// That value for this process.
std::string agent_owner_mark();

// At start: for every pid record whose process still runs with the recorded
// start identity, that process (an agent of an earlier run of ours) is killed
// with its whole tree; then every record is deleted. Then every process that
// carries the owner mark of a run of this zorbel home that is gone (what an
// agent killed with that run had started, adopted by init since) is killed
// with its tree. Returns how many recorded agents were killed.
std::size_t reap_stale_agents();

// Drops ANSI escape sequences from a line of agent output.
std::string strip_ansi_escapes(std::string_view text);

// Keeps the last lines of an agent's standard error in `lines`: lines end at
// a line feed (a carriage return before it dropped), escape sequences are
// removed, blank lines skipped, each line cut to 400 characters, bytes that
// are not UTF-8 replaced. Stops at the end of the stream or a read error.
asio::awaitable<void> stderr_collect_task(asio::posix::stream_descriptor stream,
                                          StderrLinesPtr lines);

}  // namespace zorbel
