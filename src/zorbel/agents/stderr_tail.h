// The last standard-error lines of an agent process and the report of its
// end, shared by the backends of every protocol.
#pragma once

#include "zorbel/backend_event.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

namespace zorbel {

struct StderrTail {
  StderrLinesPtr lines = std::make_shared<StderrLines>();
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

// Starts collecting the stream's last lines.
StderrTail stderr_tail_start(asio::posix::stream_descriptor stream);

// Gives the collector up to two seconds to reach the end of its pipe (which
// may lag behind standard output) before the lines are taken.
asio::awaitable<void> stderr_tail_settle(const StderrTail& tail);

// The error of a failed start with what the agent wrote on standard error
// before it, which is usually the reason ("Cannot find module ...",
// "config.toml is broken"): "<error>\n<agent> wrote on standard error:\n
// <lines>", or the error alone when it wrote nothing. Settles the tail
// first; every backend's start reports its failures through it.
asio::awaitable<mirvane::base::Error> start_error_with_stderr(mirvane::base::Error error,
                                                             const StderrTail& tail,
                                                             std::string_view agent);

// Queues Exited with the agent's last standard-error lines. The collector
// reads another pipe that may lag behind standard output: it gets up to two
// seconds to reach the end before the lines are taken.
asio::awaitable<void> report_exit(StderrTail tail, EventQueue::Sender events,
                                  std::uint64_t generation);

// The exit watcher of a backend process: runs its reader to the end,
// however it ends, then fails the requests still waiting on `peer` (when
// the protocol has one) and reports the end with report_exit.
asio::awaitable<void> exit_watcher(asio::awaitable<void> reader, std::optional<JsonRpcPeer> peer,
                                   StderrTail tail, EventQueue::Sender events,
                                   std::uint64_t generation);

}  // namespace zorbel
