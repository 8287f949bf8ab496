#include "core/links/pty_host/mux_client.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/web_url.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <optional>
#include <random>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr size_t kMaxReply = 64 * 1024 * 1024;

struct Target {
  std::string host, port, path;
  bool port_given = false;  // a port other than ws's 80 in the URL
};

// The URL's parts; errors name the fault, never the URL (it holds the
// token).
base::Result<Target> target_of(const std::string& url) {
  auto parsed = base::WebUrl::parse(url);
  if (!parsed.ok()) return std::move(parsed).error();
  const base::WebUrl& u = *parsed;
  if (u.scheme() == "wss") return base::Error("secure WebSocket (wss) terminal services are not supported");
  if (u.scheme() != "ws") return base::Error("URL scheme is not `ws`");
  Target t;
  t.host = u.host_text();
  if (t.host.empty()) return base::Error("empty host");
  if (t.host.size() > 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
  t.port_given = u.port().has_value();
  t.port = std::to_string(u.port().value_or(80));
  t.path = u.path();
  if (u.query()) t.path += "?" + *u.query();
  return t;
}

std::string host_header(const Target& t, bool port_given) {
  std::string h = t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
  if (port_given) h += ":" + t.port;
  return h;
}

struct Exchange {
  explicit Exchange(asio::io_context& io) : ws(io) {}
  websocket::stream<beast::tcp_stream> ws;
  // A control frame seen while the reply was awaited.
  std::optional<std::string> control;
};

// Sends a close message without status or reason and lets the connection
// go without waiting for the server's answer; the outcome does not matter.
// The stream's own close would wait for that answer, so the frame goes out
// on the socket: a final close frame, masked as every client frame is, with
// an empty payload.
asio::awaitable<void> send_close_and_drop(beast::tcp_stream& stream) {
  std::array<unsigned char, 6> frame = {0x88, 0x80, 0, 0, 0, 0};
  std::random_device random;
  for (size_t i = 2; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(random());
  stream.expires_after(std::chrono::seconds(2));
  (void)co_await asio::async_write(stream, asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
}

asio::awaitable<base::Result<codec::Value>> run(Exchange& x, Target target, bool port_given, std::string text,
                                                MuxLimits limits, MuxTexts texts) {
  const std::string unexpected = texts.unexpected;
  auto ex = co_await asio::this_coro::executor;
  auto& stream = beast::get_lowest_layer(x.ws);
  // Resolve, connect and upgrade, all within the one connect limit.
  {
    const auto deadline = std::chrono::steady_clock::now() + limits.connect;
    tcp::resolver resolver(ex);
    // A name lookup that hangs is cancelled when the limit passes.
    asio::steady_timer lookup_limit(ex, deadline);
    bool lookup_expired = false;
    lookup_limit.async_wait([&](const boost::system::error_code& ec) {
      if (ec) return;
      lookup_expired = true;
      resolver.cancel();
    });
    auto [rec, results] =
        co_await resolver.async_resolve(target.host, target.port, asio::as_tuple(asio::use_awaitable));
    lookup_limit.cancel();
    if (lookup_expired) co_return base::Error("timed out").context(texts.connect);
    if (rec) co_return base::Error(rec.message()).context(texts.connect);
    stream.expires_at(deadline);
    if (results.empty()) co_return base::Error("could not resolve to any address").context(texts.connect);
    auto [cec, ep] = co_await stream.async_connect(results, asio::as_tuple(asio::use_awaitable));
    if (cec) co_return base::Error(cec == beast::error::timeout ? "timed out" : cec.message()).context(texts.connect);
    x.ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
    x.ws.read_message_max(kMaxReply);
    // Named, not a temporary of the co_await expression: g++ 12 destroys
    // such temporaries twice.
    const std::string host = host_header(target, port_given);
    auto [hec] = co_await x.ws.async_handshake(host, target.path, asio::as_tuple(asio::use_awaitable));
    if (hec) co_return base::Error(hec == beast::error::timeout ? "timed out" : hec.message()).context(texts.connect);
  }
  // Send. The write is not bounded beyond the connection's own fate.
  stream.expires_never();
  x.ws.text(true);
  {
    auto [wec, n] = co_await x.ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    if (wec) {
      base::Error e(wec.message());
      if (texts.send) e = std::move(e).context(texts.send);
      co_return e;
    }
  }
  // Exactly one message, within the limit. Control frames are answered by
  // the stream itself; here they end the read as the wrong message.
  x.ws.control_callback([&x](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close || x.control) return;
    x.control = fmt::format("{}({} bytes)", kind == websocket::frame_type::ping ? "Ping" : "Pong", payload.size());
    beast::get_lowest_layer(x.ws).socket().cancel();
  });
  stream.expires_after(limits.reply);
  beast::flat_buffer buffer;
  auto [rec, n] = co_await x.ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
  if (x.control) co_return base::Error(unexpected + *x.control);
  if (rec == beast::error::timeout) co_return base::Error(texts.timed_out);
  if (rec == websocket::error::closed) {
    const auto& reason = x.ws.reason();
    std::string close = fmt::format("Close(code {}, \"{}\")", static_cast<unsigned>(reason.code),
                                    std::string(reason.reason.data(), reason.reason.size()));
    if (texts.closed) co_return base::Error(std::move(close)).context(texts.closed);
    co_return base::Error(unexpected + close);
  }
  if (rec && texts.closed) co_return base::Error(rec.message()).context(texts.closed);
  if (rec) co_return base::Error(unexpected + std::string("error: ") + rec.message());
  if (!x.ws.got_text()) co_return base::Error(fmt::format("{}Binary({} bytes)", unexpected, buffer.size()));
  std::string reply = beast::buffers_to_string(buffer.data());
  x.ws.control_callback();
  co_await send_close_and_drop(stream);
  auto parsed = codec::parse_value(reply);
  if (!parsed.ok()) co_return std::move(parsed).error().context(texts.parse);
  codec::Value value = std::move(parsed).value();
  if (value.is_object()) {
    if (const codec::Value* error = value.find("error"); error && error->is_string())
      co_return base::Error(error->as_string());
  }
  co_return value;
}

}  // namespace

base::Result<codec::Value> mux_request(const std::string& url, const codec::Value& request, MuxLimits limits,
                                       MuxTexts texts) {
  auto target = target_of(url);
  if (!target.ok()) return std::move(target).error().context(texts.connect);
  auto text = codec::to_json(request);
  if (!text.ok()) return std::move(text).error();
  asio::io_context io(1);
  Exchange x(io);
  std::optional<base::Result<codec::Value>> outcome;
  Target to = std::move(target).value();
  std::string body = std::move(text).value();
  auto exchange = [&]() -> asio::awaitable<void> {
    auto r = co_await run(x, to, to.port_given, body, limits, texts);
    outcome = std::move(r);
  };
  asio::co_spawn(io, exchange(), asio::detached);
  io.run();
  if (!outcome) return base::Error("terminal multiplexer exchange failed");
  return std::move(*outcome);
}

}  // namespace mirvane::core
