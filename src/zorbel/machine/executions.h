// The executions store: every command the daemon runs for a caller (the
// methods `exec`, `exec.start`, `exec.read`, `exec.cancel` and the `exec`
// tool) is one Execution, kept under (origin, execution_id). A repeated
// start with the same id and arguments joins the first run instead of
// running the command again; finished runs are remembered for 10 minutes;
// the store bounds how many ids it holds, how many commands run at once and
// how many finished runs keep their output.
//
// Lock order: the store's lock before an execution's lock, never the other
// way round; no lock is held across a wait.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/machine/notify.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zorbel {

inline constexpr std::size_t kExecutionIdMaxBytes = 128;
inline constexpr std::size_t kExecutionsMaxStored = 1024;
inline constexpr std::size_t kExecutionsMaxRunning = 4;
inline constexpr std::size_t kExecutionsKeepOutput = 4;
inline constexpr std::chrono::seconds kExecutionRetention{600};
inline constexpr std::size_t kExecutionOutputCap = 16 * 1024 * 1024;

// What an execution's task and readers share, guarded by Execution::mu.
struct ExecutionState {
  std::string stdout_text;  // valid UTF-8, at most kExecutionOutputCap bytes
  std::string stderr_text;
  std::optional<std::string> error;
  std::optional<int32_t> exit_code;  // only when the process ended on its own
  std::optional<std::chrono::steady_clock::time_point> finished_at;  // set with done
  bool done = false;
  bool timed_out = false;
  bool cancelled = false;
  bool truncated = false;
  bool expired = false;  // the output was dropped; both texts are empty
};

// One command run, shared by the store's table, its run task and readers.
struct Execution {
  Execution(std::string id, std::string origin, std::array<uint8_t, 32> digest)
      : execution_id(std::move(id)), origin(std::move(origin)), args_digest(digest) {}

  const std::string execution_id;
  const std::string origin;  // "local" or the calling hub link's url
  const std::array<uint8_t, 32> args_digest;
  CancelSignal cancel;
  std::mutex mu;
  ExecutionState state;
  // Fired after each append of output and once when `done` is set.
  Notify changed;
};

struct ExecutionKey {
  std::string origin;
  std::string id;
  bool operator==(const ExecutionKey&) const = default;
};
struct ExecutionKeyHash {
  std::size_t operator()(const ExecutionKey& k) const {
    return std::hash<std::string>()(k.origin) * 31 + std::hash<std::string>()(k.id);
  }
};

// One per daemon. Run tasks go to `ex`. Destroying the store cancels every
// execution it holds, so no command outlives it.
class ExecutionStore {
 public:
  explicit ExecutionStore(boost::asio::any_io_executor ex) : ex_(std::move(ex)) {}
  ~ExecutionStore();
  ExecutionStore(const ExecutionStore&) = delete;
  ExecutionStore& operator=(const ExecutionStore&) = delete;

  const boost::asio::any_io_executor& executor() const { return ex_; }

  std::mutex mu;
  std::unordered_map<ExecutionKey, std::shared_ptr<Execution>, ExecutionKeyHash> table;
  std::atomic<bool> shutting_down{false};

 private:
  boost::asio::any_io_executor ex_;
};

// The origin text of a caller: its hub link url, or "local".
std::string execution_origin(const std::optional<std::string>& link);

// Registers and starts an execution from a start's params, or returns the
// one already registered under the same origin, id and arguments. The
// command runs in the background. Commands die with the thread that started
// them: call this (and exec_start, exec_run) from a thread that lives as
// long as the daemon, such as the runtime's workers, never from the pool
// for blocking work. `default_app_name` is the app name of the
// calling hub link; `link` is none for a local caller.
mirvane::base::Result<std::shared_ptr<Execution>> executions_start(
    ExecutionStore& store, mirvane::base::codec::Value params,
    const std::optional<std::string>& default_app_name, const std::optional<std::string>& link);

// `exec.start`: {"execution_id": id}.
mirvane::base::Result<mirvane::base::codec::Value> exec_start(
    ExecutionStore& store, mirvane::base::codec::Value params,
    const std::optional<std::string>& default_app_name, const std::optional<std::string>& link);

// `exec`: starts (or joins) and answers once the run has completed, with its
// whole output. A run started without an execution_id leaves the store.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> exec_run(
    ExecutionStore& store, mirvane::base::codec::Value params,
    std::optional<std::string> default_app_name, std::optional<std::string> link);

// Finds the caller's execution; a local caller also finds the one execution
// of any origin with that id. "no execution `{id}`" otherwise, also for one
// that finished 600 s ago or more.
mirvane::base::Result<std::shared_ptr<Execution>> exec_find(
    ExecutionStore& store, std::string_view id, const std::optional<std::string>& link);

// `exec.cancel`: {"execution_id": id, "ok": true}; cancels a running one.
mirvane::base::Result<mirvane::base::codec::Value> exec_cancel(
    ExecutionStore& store, const mirvane::base::codec::Value& params,
    const std::optional<std::string>& link);

// Running executions of `link`'s origin (all of them when `link` is none),
// and those of every other origin.
std::pair<std::size_t, std::size_t> executions_count_running(
    ExecutionStore& store, const std::optional<std::string>& link);

// Removes entries that finished 600 s ago or more.
void executions_expire(ExecutionStore& store);

// Refuses further starts, cancels every stored execution and returns once
// each has completed.
boost::asio::awaitable<void> executions_shutdown(ExecutionStore& store);

// Waits until the execution has completed.
boost::asio::awaitable<void> execution_wait_done(Execution& exec);

// The piece of `text` from byte `cursor`, at most `limit` bytes and ending
// on a character boundary, with the cursor just past it. "invalid output
// cursor" for a cursor past the end or inside a character.
mirvane::base::Result<std::pair<std::string_view, std::size_t>> output_slice(
    std::string_view text, std::size_t cursor, std::size_t limit);

}  // namespace zorbel
