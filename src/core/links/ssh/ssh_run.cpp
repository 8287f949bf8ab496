/*
 * Runs one command on a server by starting an ssh child and turning its pipes and exit status into
 * output or an error. ssh_run is a thin wrapper over ssh_run_command, which repeats attempt until
 * it succeeds or ssh_retry_delay gives no further delay. Within an attempt a detached coroutine
 * writes the input while collect reads both output pipes and then waits for the exit, raced
 * against a timer. The output reaches the caller through a reference that is written only on
 * success.
 */
#include "core/links/ssh/ssh_run.h"

#include "base/net/asio_names.h"
#include "core/links/ssh/ssh_master.h"
#include "core/model/i18n/i18n.h"
#include "zorbel/process_control.h"
#include "zorbel/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <memory>

namespace mirvane::core {

using asio::posix::stream_descriptor;

namespace {

// The attempt's outcome: an empty error message means success.
bool failed(const SshError& e) { return !e.error.chain().empty(); }

// Runs detached and may outlive the attempt that started it, so it shares the pipe and owns its
// copy of the bytes.
asio::awaitable<void> feed_input(std::shared_ptr<stream_descriptor> in, std::string bytes) {
  // A write error is ignored: `ssh` may exit before it read everything.
  (void)co_await asio::async_write(*in, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  // Closing the pipe is what tells the remote command that its input has ended; with empty input
  // this happens at once. A command such as cat would otherwise wait until the limit.
  boost::system::error_code ec;
  in->close(ec);
}

asio::awaitable<void> read_to_end(stream_descriptor& s, std::string& out) {
  std::vector<char> buf(65536);
  for (;;) {
    auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (n) out.append(buf.data(), n);
    if (ec || n == 0) co_return;
  }
}

struct Collected {
  std::string out, err;
  platform::ExitStatus status;
};

asio::awaitable<void> collect(std::shared_ptr<zorbel::AgentChild> child, stream_descriptor& out,
                              stream_descriptor& err, Collected& c) {
  using namespace asio::experimental::awaitable_operators;
  // Both pipes are read at the same time, because a child blocked on a full error pipe would never
  // finish its output. The exit is awaited only after both have ended.
  co_await (read_to_end(out, c.out) && read_to_end(err, c.err));
  c.status = co_await child->wait();
}

asio::awaitable<SshError> attempt(const SshServer& server, const std::string& command,
                                  const std::string& input, std::chrono::milliseconds limit,
                                  std::string& output) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  zorbel::AgentCommand cmd = (co_await ssh_client_command(server)).command;
  cmd.args.push_back(ssh_destination(server));
  cmd.args.push_back(command);
  auto spawned = zorbel::AgentChild::spawn(cmd, ex);
  if (!spawned.ok()) co_return SshError{SshErrorKind::plain, err_ssh_not_started(spawned.error())};
  std::shared_ptr<zorbel::AgentChild> child = *spawned;
  auto in = std::make_shared<stream_descriptor>(std::move(*child->take_stdin()));
  stream_descriptor out = std::move(*child->take_stdout());
  stream_descriptor err = std::move(*child->take_stderr());
  asio::co_spawn(ex, feed_input(in, input), asio::detached);
  Collected c;
  asio::steady_timer timer(ex, limit);
  // Index 0 means the child finished, index 1 that the timer did. The clock starts after
  // ssh_client_command has returned, so time spent there does not count against the limit.
  auto done = co_await (collect(child, out, err, c) ||
                        timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  boost::system::error_code ignored;
  // Ends a write that is still pending, as when ssh exited without reading all its input.
  in->close(ignored);
  if (done.index() == 1) {
    child->kill_tree();
    co_return SshError{SshErrorKind::plain, err_ssh_no_answer(server)};
  }
  if (c.status.code == 0 && !c.status.signal) {
    output = zorbel::utf8_lossy(c.out);
    co_return SshError{};
  }
  const std::string text = zorbel::utf8_lossy(c.err);
  std::string message = classify_ssh_error(server, text);
  if (ssh_is_transient_failure(text)) co_return ssh_dropped(std::move(message));
  co_return SshError{SshErrorKind::plain, base::Error(std::move(message))};
}

}  // namespace

base::Error err_ssh_not_started(const base::Error& cause) {
  return base::Error(cause.full()).context(i18n_translate_owned("cannot run ssh; is OpenSSH installed?"));
}

// The command and input live in this coroutine's frame, so each retry can send them again; the
// server and output are references the caller must keep alive until the end.
asio::awaitable<SshError> ssh_run_command(const SshServer& server, std::string command,
                                          std::string input, std::chrono::milliseconds limit,
                                          std::string& output) {
  auto ex = co_await asio::this_coro::executor;
  uint32_t retries = 0;
  for (;;) {
    // An attempt waits for several operations at once (the output, the exit
    // and its limit); on a strand they never complete beside one another,
    // whatever the caller's executor (Asio's operator|| is not thread-safe).
    SshError e = co_await asio::co_spawn(asio::make_strand(ex), attempt(server, command, input, limit, output),
                                         asio::use_awaitable);
    if (!failed(e)) co_return e;
    auto delay = ssh_retry_delay(e, retries);
    if (!delay) co_return e;
    asio::steady_timer wait(ex, *delay);
    co_await wait.async_wait(asio::use_awaitable);
  }
}

// Takes the server by value, so the caller's copy may go away while the command runs.
asio::awaitable<base::Result<std::string>> ssh_run(SshServer server, std::string command,
                                                   std::string input,
                                                   std::chrono::milliseconds limit) {
  std::string output;
  SshError e = co_await ssh_run_command(server, std::move(command), std::move(input), limit, output);
  if (failed(e)) co_return std::move(e.error);
  co_return output;
}

}  // namespace mirvane::core
