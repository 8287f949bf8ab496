#include "core/browser_use/cdp_channel.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <charconv>
#include <chrono>

namespace mirvane::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace codec = base::codec;
using asio::ip::tcp;

namespace {

constexpr auto kConnectLimit = std::chrono::seconds(10);
constexpr auto kReplyLimit = std::chrono::seconds(20);
// A screenshot of a 2560x1600 page arrives as one base64 message.
constexpr std::size_t kMessageLimit = 64u * 1024 * 1024;
constexpr auto kCloseLimit = std::chrono::seconds(2);

struct PageAddress {
  std::string host;
  uint16_t port = 0;
  std::string target;
};

base::Result<PageAddress> split_ws_url(std::string_view url) {
  if (url.substr(0, 5) != "ws://") return base::Error("unsupported DevTools page URL scheme");
  url.remove_prefix(5);
  auto slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  PageAddress out;
  out.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return base::Error("DevTools page URL has no port");
  out.host = std::string(authority.substr(0, colon));
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  auto port = authority.substr(colon + 1);
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  if (ec != std::errc() || end != port.data() + port.size()) return base::Error("DevTools page URL has no valid port");
  return out;
}

}  // namespace

asio::awaitable<base::Result<CdpPageSocket>> cdp_open_page_socket(std::string devtools_page_url) {
  auto address = split_ws_url(devtools_page_url);
  if (!address.ok()) co_return std::move(address).error();
  boost::system::error_code aec;
  auto ip = asio::ip::make_address(address->host == "localhost" ? "127.0.0.1" : address->host, aec);
  // Pages of the headless browser are always on the loopback address.
  if (aec || !ip.is_loopback()) co_return base::Error("the DevTools page URL is not a loopback address");
  CdpPageSocket ws(co_await asio::this_coro::executor);
  auto& tcp_layer = beast::get_lowest_layer(ws);
  tcp_layer.expires_after(kConnectLimit);
  auto [cec] = co_await tcp_layer.async_connect(tcp::endpoint(ip, address->port), asio::as_tuple(asio::use_awaitable));
  if (cec == beast::error::timeout) co_return base::Error("timed out connecting to Chromium CDP");
  if (cec) co_return base::Error(cec.message());
  tcp_layer.socket().set_option(tcp::no_delay(true), aec);
  ws.read_message_max(kMessageLimit);
  const std::string host = fmt::format("{}:{}", address->host, address->port);
  auto [hec] = co_await ws.async_handshake(host, address->target, asio::as_tuple(asio::use_awaitable));
  if (hec == beast::error::timeout) co_return base::Error("timed out connecting to Chromium CDP");
  if (hec) co_return base::Error(hec.message());
  tcp_layer.expires_never();
  co_return std::move(ws);
}

struct CdpConnection::Impl {
  explicit Impl(CdpPageSocket s) : ws(std::move(s)) {}
  CdpPageSocket ws;
  beast::flat_buffer buffer;
};

CdpConnection::CdpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CdpConnection::CdpConnection(CdpConnection&&) noexcept = default;
CdpConnection& CdpConnection::operator=(CdpConnection&&) noexcept = default;
CdpConnection::~CdpConnection() = default;

asio::awaitable<base::Result<CdpConnection>> CdpConnection::connect(std::string devtools_page_url) {
  auto ws = co_await cdp_open_page_socket(std::move(devtools_page_url));
  if (!ws.ok()) co_return std::move(ws).error();
  co_return CdpConnection(std::make_unique<Impl>(std::move(*ws)));
}

base::Result<std::string> cdp_command_text(uint64_t id, std::string_view method, const codec::Value& params) {
  codec::TextWriter w;
  w.begin_object();
  w.key("id");
  w.u64(id);
  w.key("method");
  w.string(method);
  w.key("params");
  w.value(params);
  w.end_object();
  if (w.error()) return base::Error(*w.error());
  return w.take();
}

asio::awaitable<base::Result<codec::Value>> CdpConnection::send(uint64_t id, const std::string& method,
                                                                const codec::Value& params) {
  auto command = cdp_command_text(id, method, params);
  if (!command.ok()) co_return std::move(command).error();
  std::string text = std::move(command).value();
  auto& ws = impl_->ws;
  auto& tcp_layer = beast::get_lowest_layer(ws);
  ws.text(true);
  auto [wec, wn] = co_await ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  (void)wn;
  if (wec) co_return base::Error(wec.message());
  // The limit covers the wait for the reply, not the write.
  tcp_layer.expires_after(kReplyLimit);
  for (;;) {
    impl_->buffer.clear();
    auto [rec, rn] = co_await ws.async_read(impl_->buffer, asio::as_tuple(asio::use_awaitable));
    (void)rn;
    if (rec == beast::error::timeout) co_return base::Error(fmt::format("timed out waiting for CDP {}", method));
    if (rec) co_return base::Error(fmt::format("CDP connection closed while waiting for {}", method));
    if (!ws.got_text()) continue;
    auto data = impl_->buffer.cdata();
    auto reply = codec::parse(std::string_view(static_cast<const char*>(data.data()), data.size()));
    if (!reply.ok() || !reply->is_object()) continue;
    const codec::Value* rid = reply->find("id");
    if (!rid || !rid->is_u64() || rid->as_u64() != id) continue;
    tcp_layer.expires_never();
    if (const codec::Value* error = reply->find("error")) {
      const codec::Value* message = error->find("message");
      std::string detail;
      if (message && message->is_string()) {
        detail = message->as_string();
      } else {
        codec::TextWriter ew;
        ew.value(*error);
        detail = ew.take();
      }
      co_return base::Error(fmt::format("CDP {} error: {}", method, detail));
    }
    const codec::Value* result = reply->find("result");
    co_return result ? *result : codec::Value();
  }
}

asio::awaitable<void> CdpConnection::close() {
  auto& tcp_layer = beast::get_lowest_layer(impl_->ws);
  tcp_layer.expires_after(kCloseLimit);
  auto [ec] = co_await impl_->ws.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

asio::awaitable<base::Result<std::vector<codec::Value>>> cdp_run_commands(std::string devtools_page_url,
                                                                         std::vector<CdpCommand> commands) {
  auto conn = co_await CdpConnection::connect(std::move(devtools_page_url));
  if (!conn.ok()) co_return std::move(conn).error();
  std::vector<codec::Value> results;
  results.reserve(commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    auto r = co_await conn->send(i + 1, commands[i].method, commands[i].params);
    if (!r.ok()) co_return std::move(r).error();
    results.push_back(std::move(*r));
  }
  co_await conn->close();
  co_return results;
}

asio::awaitable<base::Result<codec::Value>> cdp_evaluate(std::string devtools_page_url, std::string expression) {
  codec::Value params = codec::Value::object();
  params.set("expression", codec::Value(std::move(expression)));
  params.set("returnByValue", codec::Value(true));
  params.set("awaitPromise", codec::Value(true));
  std::vector<CdpCommand> commands(1);
  commands[0].method = "Runtime.evaluate";
  commands[0].params = std::move(params);
  auto results = co_await cdp_run_commands(std::move(devtools_page_url), std::move(commands));
  if (!results.ok()) co_return std::move(results).error();
  codec::Value result = results->empty() ? codec::Value() : std::move(results->front());
  if (const codec::Value* details = result.find("exceptionDetails")) {
    const codec::Value* exception = details->find("exception");
    const codec::Value* description = exception ? exception->find("description") : nullptr;
    if (description && description->is_string()) co_return base::Error(description->as_string());
    const codec::Value* text = details->find("text");
    if (text && text->is_string()) co_return base::Error(text->as_string());
    co_return base::Error("JS evaluation error");
  }
  const codec::Value* inner = result.find("result");
  const codec::Value* value = inner ? inner->find("value") : nullptr;
  co_return value ? *value : codec::Value();
}

}  // namespace mirvane::core
