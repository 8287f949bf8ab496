#include "core/links/pty_host/mux_client.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/web_url.h"
#include "zorbel/link/hub_dial.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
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

// The URL's faults; the message names the fault, never the URL (it holds
// the token).
base::Status check_url(const std::string& url) {
  auto parsed = base::WebUrl::parse(url);
  if (!parsed.ok()) return std::move(parsed).error();
  const base::WebUrl& u = *parsed;
  if (u.scheme() != "ws" && u.scheme() != "wss") return base::Error("URL scheme is not `ws` or `wss`");
  if (u.host_text().empty() || u.host_text() == "[]") return base::Error("empty host");
  return base::ok_status();
}

// Opens the connection and its upgrade the way every outbound WebSocket of
// the program is opened (TLS for wss with the system's roots, the server's
// certificate and its name checked), always directly: a terminal service
// is never reached through a proxy.
asio::awaitable<zorbel::HubDialResult> dial(std::string url) {
  zorbel::EnvLookup direct = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  co_return co_await zorbel::dial_hub_ws(std::move(url), std::move(direct));
}

asio::awaitable<void> after(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Sends a close message without status or reason and lets the connection
// go without waiting for the server's answer; the outcome does not matter.
// The stream's own close would wait for that answer, so the frame goes out
// on the layer below the WebSocket (TLS or TCP): a final close frame,
// masked as every client frame is, with an empty payload.
template <class Ws>
asio::awaitable<void> send_close_and_drop(Ws& ws) {
  std::array<unsigned char, 6> frame = {0x88, 0x80, 0, 0, 0, 0};
  std::random_device random;
  for (size_t i = 2; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(random());
  auto& stream = beast::get_lowest_layer(ws);
  stream.expires_after(std::chrono::seconds(2));
  (void)co_await asio::async_write(ws.next_layer(), asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
}

// Sends the request, takes exactly one message as the reply, closes.
template <class Ws>
asio::awaitable<base::Result<codec::Value>> exchange(Ws& ws, std::string text, MuxLimits limits,
                                                     MuxTexts texts) {
  const std::string unexpected = texts.unexpected;
  auto& stream = beast::get_lowest_layer(ws);
  ws.read_message_max(kMaxReply);
  // Send. The write is not bounded beyond the connection's own fate.
  stream.expires_never();
  ws.text(true);
  {
    auto [wec, n] = co_await ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    if (wec) {
      base::Error e(wec.message());
      if (texts.send) e = std::move(e).context(texts.send);
      co_return e;
    }
  }
  // Exactly one message, within the limit. Control frames are answered by
  // the stream itself; here they end the read as the wrong message.
  std::optional<std::string> control;
  ws.control_callback([&control, &stream](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close || control) return;
    control = fmt::format("{}({} bytes)", kind == websocket::frame_type::ping ? "Ping" : "Pong", payload.size());
    stream.socket().cancel();
  });
  stream.expires_after(limits.reply);
  beast::flat_buffer buffer;
  auto [rec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
  ws.control_callback();
  if (control) co_return base::Error(unexpected + *control);
  if (rec == beast::error::timeout) co_return base::Error(texts.timed_out);
  if (rec == websocket::error::closed) {
    const auto& reason = ws.reason();
    std::string close = fmt::format("Close(code {}, \"{}\")", static_cast<unsigned>(reason.code),
                                    std::string(reason.reason.data(), reason.reason.size()));
    if (texts.closed) co_return base::Error(std::move(close)).context(texts.closed);
    co_return base::Error(unexpected + close);
  }
  if (rec && texts.closed) co_return base::Error(rec.message()).context(texts.closed);
  if (rec) co_return base::Error(unexpected + std::string("error: ") + rec.message());
  if (!ws.got_text()) co_return base::Error(fmt::format("{}Binary({} bytes)", unexpected, buffer.size()));
  std::string reply = beast::buffers_to_string(buffer.data());
  co_await send_close_and_drop(ws);
  auto parsed = codec::parse_value(reply);
  if (!parsed.ok()) co_return std::move(parsed).error().context(texts.parse);
  codec::Value value = std::move(parsed).value();
  if (value.is_object()) {
    if (const codec::Value* error = value.find("error"); error && error->is_string())
      co_return base::Error(error->as_string());
  }
  co_return value;
}

asio::awaitable<base::Result<codec::Value>> run(std::string url, std::string text, MuxLimits limits,
                                                MuxTexts texts) {
  using namespace asio::experimental::awaitable_operators;
  // The name lookup, the connection, TLS and the upgrade, all within the
  // one connect limit.
  auto dialed = co_await (dial(std::move(url)) || after(limits.connect));
  if (dialed.index() == 1) co_return base::Error("timed out").context(texts.connect);
  zorbel::HubDialResult& r = std::get<0>(dialed);
  if (!r.ws) {
    // The upgrade's refusal is worded for the terminal service, not a hub.
    if (r.refused_status != 0)
      co_return base::Error(fmt::format("the terminal service refused the upgrade (HTTP {})", r.refused_status))
          .context(texts.connect);
    co_return std::move(r.error).context(texts.connect);
  }
  if (r.ws->tls) co_return co_await exchange(*r.ws->tls, std::move(text), limits, texts);
  co_return co_await exchange(*r.ws->plain, std::move(text), limits, texts);
}

}  // namespace

base::Result<codec::Value> mux_request(const std::string& url, const codec::Value& request, MuxLimits limits,
                                       MuxTexts texts) {
  if (auto checked = check_url(url); !checked.ok()) return std::move(checked).error().context(texts.connect);
  auto text = codec::to_json(request);
  if (!text.ok()) return std::move(text).error();
  asio::io_context io(1);
  std::optional<base::Result<codec::Value>> outcome;
  auto exchange = [&]() -> asio::awaitable<void> {
    outcome = co_await run(url, std::move(text).value(), limits, texts);
  };
  asio::co_spawn(io, exchange(), asio::detached);
  io.run();
  if (!outcome) return base::Error("terminal multiplexer exchange failed");
  return std::move(*outcome);
}

}  // namespace mirvane::core
