/*
 * Runs one command as a child process and turns its standard output into text, or into nullopt on
 * failure. The environment is built first, then the child is spawned with a pipe, and a pidfd
 * makes its exit something the coroutine can await. Reading races against a timer; whichever way
 * that ends, the child is reaped before its exit status is judged.
 */
#include "zorbel/agents/probe_run.h"

#include "platform/process.h"
#include "platform/process_tree.h"
#include "zorbel/agents/launch.h"
#include "zorbel/base_names.h"
#include "zorbel/process_control.h"
#include "zorbel/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <signal.h>
#include <unistd.h>

namespace zorbel {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace platform = mirvane::platform;

// Parameters are taken by value so that the coroutine frame owns them across its suspensions.
asio::awaitable<std::optional<std::string>> agent_run_capture(
    std::chrono::steady_clock::duration limit, fs::path program, std::vector<std::string> args,
    std::map<std::string, std::optional<std::string>> env) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  // Short runs see the same PATH and login-shell variables as a started
  // agent, so a version or feature query finds what the agent itself would;
  // the caller's own variables still win.
  AgentCommand prepared;
  prepare_agent_command(prepared);
  for (auto& [name, value] : env) prepared.env[name] = std::move(value);
  platform::ProcessSetup setup;
  setup.argv.push_back(program.string());
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.env = std::move(prepared.env);
  // Set after the caller's variables, so they cannot replace the owner mark.
  setup.env[kAgentOwnerVariable] = agent_owner_mark();
  setup.new_process_group = true;
  setup.die_with_parent = true;
  setup.adopt_orphans = true;
  auto child = platform::spawn_piped(
      setup, {platform::StdioMode::null, platform::StdioMode::pipe, platform::StdioMode::null});
  if (!child) co_return std::nullopt;
  auto pidfd = platform::open_pidfd(child->pid);
  // No descriptor object owns the pipe yet, so it is closed by hand here.
  if (!pidfd) {
    platform::signal_process(child->pid, SIGKILL);
    (void)platform::wait_child(child->pid);
    ::close(child->stdout_fd);
    co_return std::nullopt;
  }
  asio::posix::stream_descriptor out(ex, child->stdout_fd);
  asio::posix::stream_descriptor exited(ex, *pidfd);
  std::string data;
  auto drain = [&]() -> asio::awaitable<void> {
    std::vector<char> buf(65536);
    for (;;) {
      auto [ec, n] = co_await out.async_read_some(asio::buffer(buf),
                                                  asio::as_tuple(asio::use_awaitable));
      if (ec || n == 0) break;
      data.append(buf.data(), n);
    }
    // End of output is not exit: a child may close its standard output and run on. Waiting here
    // keeps that time under the limit, where wait_child would come after it.
    co_await exited.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::as_tuple(asio::use_awaitable));
  };
  bool in_time = true;
  auto now = std::chrono::steady_clock::now();
  // Compared by subtraction because now + limit could overflow for a huge limit; such a run gets
  // no timer.
  if (limit < std::chrono::steady_clock::time_point::max() - now) {
    asio::steady_timer timer(ex, now + limit);
    auto r = co_await (drain() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    // Index 0 means drain finished first. With "echo early; sleep 1000" and 300 ms, the timer wins
    // with index 1 and the text already read is dropped.
    in_time = r.index() == 0;
  } else {
    co_await drain();
  }
  if (!in_time) {
    // The whole tree: a probe's helpers would otherwise outlive it.
    platform::kill_process_tree(child->pid);
    platform::signal_process(child->pid, SIGKILL);
  }
  auto st = platform::wait_child(child->pid);
  if (!in_time || !st.ok() || st->code != 0 || st->signal) co_return std::nullopt;
  constexpr std::size_t kMax = 2 * 1024 * 1024;
  // Cut before the conversion, so a character split at the limit is replaced rather than left as
  // invalid UTF-8.
  if (data.size() > kMax) data.resize(kMax);
  co_return utf8_lossy(data);
}

}  // namespace zorbel
