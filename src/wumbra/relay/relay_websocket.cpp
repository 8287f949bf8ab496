/*
 * Carries relay messages over a WebSocket, plain or TLS, behind one class. open_websocket checks
 * its input, then connects, does TLS if needed and upgrades, all on a new strand that the
 * connection keeps for life. Afterwards receive, send and send_close each spawn a coroutine on
 * that strand, which is what guards the stream and the closed flag. The bounded variants add a
 * timer that drops the connection when it runs out. Coroutines share ownership of the state, so it
 * lasts until the last of them ends.
 */
#include "wumbra/relay/relay_websocket.h"

#include "base/runtime.h"
#include "wumbra/relay/relay_url.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>

namespace wumbra {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using mirvane::base::Error;
using mirvane::base::Status;
using Clock = std::chrono::steady_clock;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<TlsStream>;

// Exactly one of plain and tls is set by the time a RelayWebSocket takes this over; the code tests
// plain and otherwise uses tls unchecked.
struct RelayWebSocket::Impl {
  explicit Impl(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}
  asio::strand<asio::any_io_executor> strand;
  std::unique_ptr<PlainWs> plain;
  std::unique_ptr<TlsWs> tls;
  // Atomic because last_traffic reads it on the caller's thread, without going through the strand.
  std::atomic<Clock::rep> last{Clock::now().time_since_epoch().count()};
  // A plain bool is enough, as it is read and written on the strand only.
  bool closed = false;

  void touch() { last = Clock::now().time_since_epoch().count(); }

  template <class F>
  auto with(F&& f) {
    return plain ? f(*plain) : f(*tls);
  }
};

namespace {

template <class Ws>
void configure(Ws& ws, RelayWebSocket::Impl* impl) {
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  // Pings, pongs and close frames count as traffic too, so a connection without data can still
  // look alive. The raw pointer holds because the Impl owns the stream that stores this callback.
  // Beast calls it while a read is in progress.
  ws.control_callback([impl](websocket::frame_type, beast::string_view) { impl->touch(); });
}

template <class Ws>
asio::awaitable<RelayResult<std::optional<RelayMessage>>> do_receive(Ws& ws,
                                                                     RelayWebSocket::Impl* impl) {
  // A fresh buffer for each call, so a message never starts with bytes of the one before.
  beast::flat_buffer buf;
  auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
  (void)n;
  // A peer that drops the connection right after its close frame makes the
  // close handshake fail; the close frame still counts.
  if (ec == websocket::error::closed ||
      (ec && ws.reason().code != websocket::close_code::none)) {
    impl->touch();
    RelayMessage m;
    m.kind = RelayMessageKind::close;
    const auto& reason = ws.reason();
    // A close frame may carry no status code; close_code is then left untouched.
    if (reason.code != websocket::close_code::none)
      m.close_code = static_cast<std::uint16_t>(reason.code);
    m.payload = std::string(reason.reason.data(), reason.reason.size());
    co_return std::optional<RelayMessage>(std::move(m));
  }
  // The connection ended without a close frame, which is reported as an empty optional to keep it
  // apart from a close message. This test must follow the one above, since an end of stream after
  // a close frame counts as a close.
  if (ec == asio::error::eof || ec == beast::http::error::end_of_stream)
    co_return std::optional<RelayMessage>();
  if (ec) co_return RelayError::of(RelayErrorKind::websocket, Error(ec.message()));
  impl->touch();
  RelayMessage m;
  // got_text describes the message just read, so it has to be asked before another read starts.
  m.kind = ws.got_text() ? RelayMessageKind::text : RelayMessageKind::binary;
  m.payload = beast::buffers_to_string(buf.data());
  co_return std::optional<RelayMessage>(std::move(m));
}

}  // namespace

// Ownership becomes shared here so that running operations and a pending close can outlast this
// object.
RelayWebSocket::RelayWebSocket(std::unique_ptr<Impl> impl) : impl_(std::shared_ptr<Impl>(std::move(impl))) {
  Impl* raw = impl_.get();
  impl_->with([raw](auto& ws) {
    configure(ws, raw);
    return 0;
  });
}

RelayWebSocket::~RelayWebSocket() {
  // The last holder may be on any thread: the streams close with the
  // sockets they own.
}

namespace {

// Plain coroutine functions, not capturing lambdas: g++ 12 destroys the
// captures of a lambda coroutine handed to co_spawn twice.
asio::awaitable<RelayResult<std::optional<RelayMessage>>> receive_on(
    std::shared_ptr<RelayWebSocket::Impl> impl) {
  // Checked on the strand, where close() sets the flag, so a read is not started on a socket
  // already closed.
  if (impl->closed)
    co_return RelayError::of(RelayErrorKind::websocket, Error("the connection is closed"));
  if (impl->plain) co_return co_await do_receive(*impl->plain, impl.get());
  co_return co_await do_receive(*impl->tls, impl.get());
}

template <class Ws>
asio::awaitable<boost::system::error_code> write_on(Ws& ws, RelayMessageKind kind,
                                                    const std::string& payload) {
  // The stream remembers this setting for the next message, so it must come before the write. Any
  // kind but text goes out as binary.
  ws.text(kind == RelayMessageKind::text);
  // The buffer only refers to the payload, which stays alive in the frame of send_on, suspended
  // until the write ends.
  auto [ec, n] = co_await ws.async_write(asio::buffer(payload), asio::as_tuple(asio::use_awaitable));
  (void)n;
  co_return ec;
}

// The strand does not queue whole messages: while this waits for the write, other work can run on
// it. A stream takes one write at a time, so a caller awaits one send before starting the next.
asio::awaitable<Status> send_on(std::shared_ptr<RelayWebSocket::Impl> impl, RelayMessageKind kind,
                                std::string payload) {
  if (impl->closed) co_return Error("the connection is closed");
  boost::system::error_code ec;
  if (impl->plain) {
    ec = co_await write_on(*impl->plain, kind, payload);
  } else {
    ec = co_await write_on(*impl->tls, kind, payload);
  }
  if (ec) co_return Error(ec.message());
  co_return Status{};
}

template <class Ws>
asio::awaitable<boost::system::error_code> close_on(Ws& ws) {
  // Sends a close frame without a status code, then waits for the peer's own close frame. A silent
  // peer can therefore hold this up, which is what send_close_within limits.
  auto [ec] = co_await ws.async_close(websocket::close_reason(websocket::close_code::none),
                                      asio::as_tuple(asio::use_awaitable));
  co_return ec;
}

asio::awaitable<Status> send_close_on(std::shared_ptr<RelayWebSocket::Impl> impl) {
  if (impl->closed) co_return Error("the connection is closed");
  boost::system::error_code ec;
  if (impl->plain) {
    ec = co_await close_on(*impl->plain);
  } else {
    ec = co_await close_on(*impl->tls);
  }
  if (ec) co_return Error(ec.message());
  co_return Status{};
}

}  // namespace

asio::awaitable<RelayResult<std::optional<RelayMessage>>> RelayWebSocket::receive() {
  auto task = receive_on(impl_);
  // The work runs on the connection's strand, and the caller resumes on its own executor.
  co_return co_await asio::co_spawn(impl_->strand, std::move(task), asio::use_awaitable);
}

asio::awaitable<Status> RelayWebSocket::send(RelayMessageKind kind, std::string payload) {
  auto task = send_on(impl_, kind, std::move(payload));
  co_return co_await asio::co_spawn(impl_->strand, std::move(task), asio::use_awaitable);
}

asio::awaitable<Status> RelayWebSocket::send_close() {
  auto task = send_close_on(impl_);
  co_return co_await asio::co_spawn(impl_->strand, std::move(task), asio::use_awaitable);
}

namespace {

// Runs `op` with a timer that drops the connection when it fires first.
template <class Op>
asio::awaitable<Status> bounded(RelayWebSocket& ws, asio::strand<asio::any_io_executor> strand,
                                std::chrono::steady_clock::duration limit, Op op) {
  auto timer = std::make_shared<asio::steady_timer>(strand);
  // Shared with the timer's handler, which may still be run after this function has returned.
  auto expired = std::make_shared<bool>(false);
  timer->expires_after(limit);
  timer->async_wait([&ws, expired](boost::system::error_code ec) {
    // A cancelled wait arrives here with an error and must leave the connection alone.
    if (ec) return;
    *expired = true;
    // The operation is not cancelled directly; closing the socket makes it fail, and that resumes
    // the wait below.
    ws.close();
  });
  Status st = co_await op();
  timer->cancel();
  // Takes precedence over the operation's own status, which would only tell of the socket closed
  // under it.
  if (*expired) co_return Error("timed out");
  co_return st;
}

}  // namespace

asio::awaitable<Status> RelayWebSocket::send_within(RelayMessageKind kind, std::string payload,
                                                    std::chrono::steady_clock::duration limit) {
  // Moves the payload out, so it can run once only, as bounded does. Capturing by reference works
  // because this frame stays suspended until bounded has finished.
  auto op = [&]() { return send(kind, std::move(payload)); };
  co_return co_await bounded(*this, impl_->strand, limit, op);
}

asio::awaitable<Status> RelayWebSocket::send_close_within(std::chrono::steady_clock::duration limit) {
  auto op = [&]() { return send_close(); };
  co_return co_await bounded(*this, impl_->strand, limit, op);
}

// Drops the connection without a close frame, and reads or writes in progress end with an error.
// On the strand this happens at once; from elsewhere it is queued, so the socket may still be open
// on return. Repeated calls do no harm, as close errors are ignored.
void RelayWebSocket::close() {
  // The handler holds its own reference, so it can run after the RelayWebSocket is gone.
  std::shared_ptr<Impl> impl = impl_;
  asio::dispatch(impl->strand, [impl] {
    impl->closed = true;
    boost::system::error_code ec;
    if (impl->plain) beast::get_lowest_layer(*impl->plain).socket().close(ec);
    if (impl->tls) beast::get_lowest_layer(*impl->tls).socket().close(ec);
  });
}

Clock::time_point RelayWebSocket::last_traffic() const {
  // Rebuilds the time point from the tick count that touch() stored.
  return Clock::time_point(Clock::duration(impl_->last.load()));
}

namespace {

template <class Ws>
asio::awaitable<RelayResult<bool>> ws_handshake(Ws& ws, const std::string& host_field,
                                                const std::string& target,
                                                const std::optional<std::string>& bearer) {
  if (bearer) {
    std::string value = "Bearer " + *bearer;
    // The stream keeps this function, so the header value is copied into it.
    ws.set_option(websocket::stream_base::decorator([value](websocket::request_type& req) {
      req.set(beast::http::field::authorization, value);
    }));
  }
  websocket::response_type res;
  auto [ec] = co_await ws.async_handshake(res, host_field, target,
                                          asio::as_tuple(asio::use_awaitable));
  if (ec) {
    // The relay answered with an ordinary HTTP response instead of upgrading. Its status is passed
    // on, so a 401 becomes ws_refused(401) and callers can tell it from a network failure.
    if (ec == websocket::error::upgrade_declined && res.result_int() != 0)
      co_return RelayError::ws_refused(static_cast<std::uint16_t>(res.result_int()));
    if (ec == beast::error::timeout)
      co_return RelayError::of(RelayErrorKind::websocket, Error("the WebSocket opening timed out"));
    co_return RelayError::of(RelayErrorKind::websocket,
                             Error(ec.message()).context("WebSocket opening failed"));
  }
  co_return true;
}

asio::awaitable<RelayResult<std::shared_ptr<RelayWebSocket>>> open_on_strand(
    asio::strand<asio::any_io_executor> strand, mirvane::base::WebUrl url, WsOpenOptions options) {
  const bool secure = url.scheme() == "wss";
  const std::string host = url_host(url);
  const std::string port = url_port(url);
  std::string host_field = url_host_and_port(url);
  std::string target = url_resource(url);
  if (target.empty()) target = "/";
  auto tcp = co_await tcp_connect(host, port, options.limits.connect, RelayErrorKind::websocket);
  if (!tcp) co_return std::move(tcp).error();
  // One deadline for the TLS handshake and the upgrade; it is not renewed between them.
  tcp->expires_after(options.limits.ws_open);
  auto impl = std::make_unique<RelayWebSocket::Impl>(strand);
  if (secure) {
    // A caller may bring its own context; the shared one is the default.
    if (!options.tls) options.tls = relay_tls_context();
    auto tls = co_await tls_connect(std::move(*tcp), *options.tls, host, RelayErrorKind::websocket);
    if (!tls) co_return std::move(tls).error();
    impl->tls = std::make_unique<TlsWs>(std::move(**tls));
    auto hs = co_await ws_handshake(*impl->tls, host_field, target, options.bearer);
    if (!hs) co_return std::move(hs).error();
    // The opening deadline must go before the stream is handed out, or it would end a working
    // connection later. From here the WebSocket's own timeouts, set in the constructor, apply.
    beast::get_lowest_layer(*impl->tls).expires_never();
  } else {
    impl->plain = std::make_unique<PlainWs>(std::move(*tcp));
    auto hs = co_await ws_handshake(*impl->plain, host_field, target, options.bearer);
    if (!hs) co_return std::move(hs).error();
    beast::get_lowest_layer(*impl->plain).expires_never();
  }
  co_return std::make_shared<RelayWebSocket>(std::move(impl));
}

}  // namespace

asio::awaitable<RelayResult<std::shared_ptr<RelayWebSocket>>> open_websocket(
    const mirvane::base::WebUrl& url, WsOpenOptions options) {
  if (url.scheme() != "ws" && url.scheme() != "wss")
    co_return RelayError::of(RelayErrorKind::url,
                             mirvane::base::make_error("cannot open {} as a WebSocket", url.scheme()));
  // Refused before connecting, because a line break in the token would end the Authorization
  // header early.
  if (options.bearer && !valid_header_value(*options.bearer))
    co_return RelayError::of(RelayErrorKind::url,
                             Error("the device token is not a valid header value"));
  auto strand = asio::make_strand(mirvane::base::agent_runtime().executor());
  // The URL is copied into the coroutine, so the task does not depend on the caller's reference.
  auto task = open_on_strand(strand, url, std::move(options));
  co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

}  // namespace wumbra
