/*
 * Runs the viewer's session with a device's browser service as coroutines: connect, write the open
 * request, then read and write side by side until either side stops. The handle and the coroutines
 * share one `State`, which holds the callbacks, the queue of outgoing requests and the `closed`
 * flag. `send` only feeds the queue, and `close` only sets the flag and closes the queue; the
 * coroutines react to both and wind themselves down.
 */
#include "desktop/surfaces/web/remote_browser_link.h"

#include "base/runtime.h"
#include "core/links/browser_host/tunnel_socket.h"
#include "core/links/browser_host/tunnel_stream.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>

namespace mirvane::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace asio::experimental::awaitable_operators;

// Stills of a large page at twice its pixels are bigger than the
// library's default message bound.
constexpr std::uint64_t kLargestPicture = 64ull << 20;

// Held by shared pointer from both the handle and the coroutines, so a coroutine still running
// after the handle is gone has valid state.
struct RemoteBrowserLink::State {
  explicit State(RemoteLinkEvents e)
      : events(std::move(e)), outgoing(core::tunnel_queue_new(base::agent_runtime().executor())) {}
  RemoteLinkEvents events;
  core::TunnelQueueRef outgoing;
  // Set by `close()` or by `report_end`, whichever comes first; that order decides whether `ended`
  // is called.
  std::atomic<bool> closed{false};
};

namespace {

using State = RemoteBrowserLink::State;
using Socket = beast::websocket::stream<beast::tcp_stream>;

asio::awaitable<void> link_writer(Socket& ws, core::TunnelQueueRef out) {
  for (;;) {
    auto [ec, text] = co_await out->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    ws.text(true);
    // The next request is taken only after this write completes. That keeps the order and meets
    // Beast's rule of one write at a time on a stream.
    auto [wec, wn] = co_await ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
  }
  // The reader stops with the socket.
  boost::system::error_code ignored;
  // Makes the reader's pending read fail. Without it `serve_link` would go on waiting for the
  // reader after a failed write or a `close()`.
  beast::get_lowest_layer(ws).socket().close(ignored);
}

asio::awaitable<void> link_reader(Socket& ws, std::shared_ptr<State> state) {
  for (;;) {
    beast::flat_buffer buf;
    auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
    // The flag is checked after the wait, so a message that arrives after `close()` is dropped
    // instead of delivered.
    if (ec || state->closed) break;
    std::string bytes = beast::buffers_to_string(buf.data());
    if (ws.got_text()) {
      if (state->events.text) state->events.text(std::move(bytes));
    } else if (state->events.binary) {
      state->events.binary(std::move(bytes));
    }
  }
  // The writer stops with the queue.
  state->outgoing->cancel();
  state->outgoing->close();
}

// The exchange lets one caller through: a second end, or an end after `close()`, finds the flag
// already set and reports nothing.
void report_end(State& state, base::Result<void> result) {
  if (state.closed.exchange(true)) return;
  if (state.events.ended) state.events.ended(std::move(result));
}

// On the link's strand, which runs everything that touches its WebSocket.
asio::awaitable<void> serve_link(std::shared_ptr<core::ServiceLink> link, std::string open_request,
                                 std::shared_ptr<State> state) {
  // `close()` does not interrupt connecting, so a link closed meanwhile is given up here, before
  // anything is sent.
  if (state->closed) co_return;
  link->ws.read_message_max(kLargestPicture);
  link->ws.text(true);
  // Written directly rather than queued, so it goes ahead of requests that `send` queued while the
  // link was still connecting.
  auto [wec, wn] = co_await link->ws.async_write(asio::buffer(open_request), asio::as_tuple(asio::use_awaitable));
  if (wec) {
    report_end(*state, base::Error(wec.message()).context("send the open request"));
    co_return;
  }
  // Waits for both loops. Each one stops the other as it leaves: the writer closes the socket, the
  // reader closes the queue.
  co_await (link_reader(link->ws, state) && link_writer(link->ws, state->outgoing));
  report_end(*state, base::Result<void>());
}

asio::awaitable<void> run_link(RemoteConnect connect, std::string device, std::string open_request,
                               std::shared_ptr<State> state) {
  auto opened = co_await connect(std::move(device));
  if (!opened.ok()) {
    report_end(*state, std::move(opened).error());
    co_return;
  }
  auto link = std::make_shared<core::ServiceLink>(std::move(*opened));
  // Copied out first because the arguments below are evaluated in no fixed order, and `link` may
  // be moved from before `link->ex` is read.
  auto ex = link->ex;
  asio::co_spawn(ex, serve_link(std::move(link), std::move(open_request), std::move(state)), asio::detached);
}

}  // namespace

std::shared_ptr<RemoteBrowserLink> RemoteBrowserLink::start(RemoteConnect connect, std::string device,
                                                            std::string open_request, RemoteLinkEvents events) {
  auto state = std::make_shared<State>(std::move(events));
  asio::co_spawn(base::agent_runtime().executor(),
                 run_link(std::move(connect), std::move(device), std::move(open_request), state), asio::detached);
  // The constructor is private, which `std::make_shared` could not call.
  return std::shared_ptr<RemoteBrowserLink>(new RemoteBrowserLink(std::move(state)));
}

RemoteBrowserLink::~RemoteBrowserLink() { close(); }

void RemoteBrowserLink::send(std::string text) {
  if (state_->closed) return;
  (void)state_->outgoing->try_send(boost::system::error_code(), std::move(text));
}

void RemoteBrowserLink::close() {
  // The flag goes first: closing the queue wakes the writer and leads to `report_end`, which must
  // already see the link as closed to stay silent.
  state_->closed = true;
  state_->outgoing->close();
}

RemoteConnect remote_browser_connect() {
  return [](std::string device) -> asio::awaitable<base::Result<core::ServiceLink>> {
    co_return co_await core::local_service_connect("mirvane.browser", std::move(device));
  };
}

}  // namespace mirvane::desktop
