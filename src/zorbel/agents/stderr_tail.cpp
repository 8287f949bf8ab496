/*
 * Follows an agent process's standard error in a detached coroutine and uses the collected lines
 * to explain failed starts and exits. Copies of a StderrTail share one line buffer and one done
 * flag, so the collector and its readers see the same state. Readers settle the tail before taking
 * the lines.
 */
#include "zorbel/agents/stderr_tail.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

namespace zorbel {

StderrTail stderr_tail_start(asio::posix::stream_descriptor stream) {
  StderrTail tail;
  auto ex = stream.get_executor();
  // Stream and tail are parameters, not captures: the coroutine frame keeps them alive, while the
  // closure itself is gone after this statement.
  asio::co_spawn(ex, [](asio::posix::stream_descriptor s, StderrTail t) -> asio::awaitable<void> {
    co_await stderr_collect_task(std::move(s), t.lines);
    t.done->store(true);
  }(std::move(stream), tail), asio::detached);
  return tail;
}

asio::awaitable<void> stderr_tail_settle(const StderrTail& tail) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // 100 rounds of 20 ms give the two-second limit; a collector that has already finished costs no
  // wait.
  for (int i = 0; i < 100 && !tail.done->load(); ++i) {
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<mirvane::base::Error> start_error_with_stderr(mirvane::base::Error error,
                                                             const StderrTail& tail,
                                                             std::string_view agent) {
  co_await stderr_tail_settle(tail);
  std::string said = tail.lines->joined();
  if (said.empty()) co_return error;
  co_return mirvane::base::Error(fmt::format("{:#}\n{} wrote on standard error:\n{}", error, agent, said));
}

asio::awaitable<void> report_exit(StderrTail tail, EventQueue::Sender events,
                                  std::uint64_t generation) {
  co_await stderr_tail_settle(tail);
  events.send(generation, backend::Exited{tail.lines->joined()});
}

asio::awaitable<void> exit_watcher(asio::awaitable<void> reader, std::optional<JsonRpcPeer> peer,
                                   StderrTail tail, EventQueue::Sender events,
                                   std::uint64_t generation) {
  // A reader that ends by a fault has ended all the same: what waits on the
  // agent must still be failed and the end reported, or a prompt would wait
  // out its whole limit.
  try {
    co_await std::move(reader);
  } catch (const std::exception&) {
  }
  // Waiting requests are failed before report_exit, so they are not held up by its settling time.
  if (peer) peer->output_ended();
  co_await report_exit(std::move(tail), std::move(events), generation);
}

}  // namespace zorbel
