#include "zorbel/machine/execution_runner.h"

#include "zorbel/agents/launch.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/base_names.h"
#include "zorbel/machine/app_name.h"
#include "zorbel/machine/execution_output.h"
#include "zorbel/agents/tool_path.h"
#include "zorbel/protocol/exec_params.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <signal.h>

#include <random>
#include <string>
#include <variant>

namespace zorbel {

namespace asio = boost::asio;
namespace platform = mirvane::platform;
using mirvane::base::make_error;
using Clock = std::chrono::steady_clock;

Result<PreparedRun> exec_spawn(const codec::Value& params,
                               const std::optional<std::string>& default_app_name,
                               asio::any_io_executor ex) {
  auto read = exec_params_from_value(params);
  if (!read) return std::move(read).error();
  ExecParams p = std::move(*read);
  const std::optional<std::string>& app = p.app_name ? p.app_name : default_app_name;
  if (app) {
    auto checked = validate_app_name(*app);
    if (!checked) return std::move(checked).error();
  }
  std::vector<std::string> line;
  if (!p.command) {
    if (p.argv.empty()) return Error("argv is empty");
    line = std::move(p.argv);
  } else {
    if (!p.argv.empty()) return Error("provide argv or command, not both");
    line = {"/bin/sh", "-c", *p.command};
  }
  std::filesystem::path cwd;
  if (!p.cwd) {
    // The same home folder that "~/" stands for.
    cwd = tool_home_dir();
    if (cwd.empty()) return Error("no home directory");
  } else {
    auto resolved = resolve_tool_path(*p.cwd);
    if (!resolved) return std::move(resolved).error();
    cwd = std::move(*resolved);
  }
  PreparedRun run;
  if (p.timeout_ms)
    run.timeout = std::chrono::milliseconds(std::min(*p.timeout_ms, kExecMaxTimeoutMs));

  AgentCommand cmd;
  auto found = find_executable(line.front());
  cmd.program = found ? *found : std::filesystem::path(line.front());
  cmd.args.assign(line.begin() + 1, line.end());
  cmd.cwd = cwd;
  prepare_agent_command(cmd);
  for (auto& [name, value] : p.env) cmd.env[name] = value;
  platform::StdioSetup stdio;
  stdio.in = p.stdin_text ? platform::StdioMode::pipe : platform::StdioMode::null;
  auto child = AgentChild::spawn(cmd, std::move(ex), stdio);
  if (!child) return std::move(child).error().context(fmt::format("run {}", line.front()));
  run.child = std::move(*child);
  run.stdin_text = std::move(p.stdin_text);
  return run;
}

namespace {

// The output readers of one run: how many still read, and a timer that a
// waiter sleeps on until the last one ends (its wait is cancelled then).
struct Readers {
  explicit Readers(asio::any_io_executor ex) : all_done(std::move(ex)) {}
  int left = 0;
  asio::steady_timer all_done;
  std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
  std::vector<std::shared_ptr<asio::posix::stream_descriptor>> pipes;
};

// Waits until every reader ended or `limit` passed; true when all ended.
// Runs on the run's strand, like the readers' completions.
asio::awaitable<bool> readers_done_by(std::shared_ptr<Readers> r, Clock::time_point limit) {
  if (r->left == 0) co_return true;
  r->all_done.expires_at(limit);
  co_await r->all_done.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return r->left == 0;
}

// How a run's race ended.
enum class Ending { Exited, WaitFailed, TimedOut, Cancelled };
struct Outcome {
  Ending ending = Ending::Exited;
  platform::ExitStatus status;
  std::string error;
};

// A number below `n`, drawn afresh for each run (a run is rare enough that
// the system's source costs nothing worth keeping a generator for).
unsigned random_start(unsigned n) { return static_cast<unsigned>(std::random_device{}() % n); }

void stop_readers(Readers& r) {
  *r.stopped = true;
  for (auto& p : r.pipes) {
    boost::system::error_code ignored;
    p->close(ignored);
  }
}

}  // namespace

asio::awaitable<void> execution_run_task(PreparedRun run, std::shared_ptr<Execution> exec) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  std::shared_ptr<AgentChild> child = std::move(run.child);
  const std::optional<pid_t> pid = child->pid();

  std::shared_ptr<asio::posix::stream_descriptor> input;
  if (auto in = child->take_stdin()) {
    input = std::make_shared<asio::posix::stream_descriptor>(std::move(*in));
    asio::co_spawn(ex, write_stdin(input, run.stdin_text.value_or("")), asio::detached);
  }
  auto readers = std::make_shared<Readers>(ex);
  auto start_reader = [&](std::optional<asio::posix::stream_descriptor> d, bool is_stderr) {
    if (!d) return;
    auto pipe = std::make_shared<asio::posix::stream_descriptor>(std::move(*d));
    readers->pipes.push_back(pipe);
    ++readers->left;
    asio::co_spawn(ex, capture_output(pipe, exec, is_stderr, readers->stopped),
                   [readers](std::exception_ptr) {
                     if (--readers->left == 0) readers->all_done.cancel();
                   });
  };
  start_reader(child->take_stdout(), false);
  start_reader(child->take_stderr(), true);

  // The exit wins once the direct child has ended and its output has been
  // read to the end, or a bounded time after its end when something it left
  // behind (a background job) still holds the pipes open: the command has
  // finished, and its exit code is reported rather than a time-out much
  // later. A wait that fails ends the run with that error.
  asio::steady_timer deadline(ex, run.timeout);
  auto exited = [&]() -> asio::awaitable<Outcome> {
    auto status = co_await child->wait_checked();
    if (!status.ok()) co_return Outcome{Ending::WaitFailed, {}, status.error().full()};
    co_await readers_done_by(readers, Clock::now() + kExecDrainLimit);
    co_return Outcome{Ending::Exited, *status, {}};
  };
  auto timed_out = [&]() -> asio::awaitable<Outcome> {
    co_await deadline.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return Outcome{Ending::TimedOut, {}, {}};
  };
  auto cancelled = [&]() -> asio::awaitable<Outcome> {
    co_await exec->cancel.wait();
    co_return Outcome{Ending::Cancelled, {}, {}};
  };
  // The three are started from a random one, so none wins by its place when
  // several are ready at once.
  auto pick = [](auto v) { return std::visit([](Outcome& o) { return std::move(o); }, v); };
  Outcome outcome;
  switch (random_start(3)) {
    case 0: outcome = pick(co_await (exited() || timed_out() || cancelled())); break;
    case 1: outcome = pick(co_await (timed_out() || cancelled() || exited())); break;
    default: outcome = pick(co_await (cancelled() || exited() || timed_out())); break;
  }

  if (outcome.ending == Ending::TimedOut || outcome.ending == Ending::Cancelled) {
    // Timed out or cancelled: the whole process group goes, whatever the
    // direct child left running.
    kill_process_tree(*child);
    if (pid) platform::signal_process_group(*pid, SIGKILL);
  } else if (outcome.ending == Ending::Exited && readers->left > 0 && pid) {
    // The command ended but left processes holding its output open: they
    // are ended with the group rather than left running unwatched.
    platform::signal_process_group(*pid, SIGKILL);
  }
  if (input) {
    boost::system::error_code ignored;
    input->close(ignored);
  }
  co_await readers_done_by(readers, Clock::now() + kExecDrainLimit);
  stop_readers(*readers);
  if (pid) pid_record_remove(*pid);

  {
    std::lock_guard lock(exec->mu);
    auto& st = exec->state;
    switch (outcome.ending) {
      case Ending::Exited:
        if (!outcome.status.signal) st.exit_code = static_cast<int32_t>(outcome.status.code);
        break;
      case Ending::WaitFailed: st.error = std::move(outcome.error); break;
      case Ending::TimedOut: st.timed_out = true; break;
      case Ending::Cancelled: st.cancelled = true; break;
    }
    st.finished_at = Clock::now();
    st.done = true;
  }
  exec->changed.notify_all();
}

}  // namespace zorbel
