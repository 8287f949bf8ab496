// Turning the params of a command start into a running child process, and
// driving that process to its end for its Execution.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/machine/executions.h"
#include "zorbel/process_control.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

inline constexpr std::chrono::milliseconds kExecDefaultTimeout{600'000};
inline constexpr uint64_t kExecMaxTimeoutMs = 1'800'000;
// How long output is still collected once the run is over (the process
// exited, or was killed) before the pipes are closed on whoever still holds
// them.
inline constexpr std::chrono::milliseconds kExecDrainLimit{500};

// A spawned command waiting for its run task.
struct PreparedRun {
  std::shared_ptr<AgentChild> child;
  std::optional<std::string> stdin_text;
  std::chrono::milliseconds timeout{kExecDefaultTimeout};
};

// Reads ExecParams from `params` (an object without execution_id), checks
// them and spawns the process with piped output, in a process group of its
// own, its standard input a pipe when "stdin" is given and the null device
// otherwise. The child's streams are bound to `ex` (a strand: the run task
// and its helpers all run there).
mirvane::base::Result<PreparedRun> exec_spawn(const mirvane::base::codec::Value& params,
                                              const std::optional<std::string>& default_app_name,
                                              boost::asio::any_io_executor ex);

// Feeds standard input, captures both output streams, races the exit, the
// timeout and the cancel signal, stops the whole process group on a timeout
// or cancel, and records the outcome. Runs on the executor given to
// exec_spawn; completes once `done` is set.
boost::asio::awaitable<void> execution_run_task(PreparedRun run, std::shared_ptr<Execution> exec);

}  // namespace zorbel
