#include "core/links/live/sync_link.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/zorbel_bridge/client.h"
#include "zorbel/protocol/wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <charconv>
#include <deque>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

class SyncLink : public AgentBridgeLink, public std::enable_shared_from_this<SyncLink> {
 public:
  explicit SyncLink(websocket::stream<beast::tcp_stream> ws)
      : ws_(std::move(ws)), bell_(ws_.get_executor()) {}

  base::Status send_request(std::uint64_t id, std::string_view method,
                            const codec::Value& params) override {
    zorbel::WireMsg::Request req{std::to_string(id), std::string(method), params};
    auto text = zorbel::wire_msg_to_json(zorbel::WireMsg(std::move(req)));
    if (!text.ok()) return std::move(text).error();
    {
      std::lock_guard lock(mu_);
      if (closed_) return base::Error("the link is closed");
      queue_.push_back(std::move(*text));
    }
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->bell_.cancel(); });
    return {};
  }

  asio::any_io_executor executor() { return ws_.get_executor(); }

  // Runs until the connection ends; on executor().
  asio::awaitable<void> run(std::shared_ptr<AgentBridgeClient> client) {
    auto self = shared_from_this();
    asio::co_spawn(ws_.get_executor(), self->writer(), asio::detached);
    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      if (!ws_.got_text()) continue;
      auto msg = zorbel::wire_msg_from_json(beast::buffers_to_string(buffer.data()));
      if (!msg.ok()) continue;
      auto* resp = std::get_if<zorbel::WireMsg::Response>(&msg->msg);
      if (!resp) continue;
      std::uint64_t id = 0;
      auto [end, err] = std::from_chars(resp->id.data(), resp->id.data() + resp->id.size(), id);
      if (err != std::errc() || end != resp->id.data() + resp->id.size()) continue;
      if (resp->error) client->deliver_reply(id, base::Error(*resp->error));
      else client->deliver_reply(id, resp->result ? std::move(*resp->result) : codec::Value());
    }
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    bell_.cancel();
  }

 private:
  asio::awaitable<void> writer() {
    auto self = shared_from_this();
    for (;;) {
      std::optional<std::string> text;
      {
        std::lock_guard lock(mu_);
        if (closed_) break;
        if (!queue_.empty()) {
          text = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (!text) {
        bell_.expires_at(asio::steady_timer::time_point::max());
        co_await bell_.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      ws_.text(true);
      auto [ec, n] = co_await ws_.async_write(asio::buffer(*text), asio::as_tuple(asio::use_awaitable));
      if (ec) {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        break;
      }
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer bell_;
  std::mutex mu_;
  bool closed_ = false;
  std::deque<std::string> queue_;
};

struct Endpoint {
  std::uint16_t port = 0;
  std::string token;
};

base::Result<Endpoint> read_core_json(const std::filesystem::path& home) {
  auto text = base::read_file(home / "core.json");
  if (!text.ok()) return std::move(text).error();
  auto v = codec::parse(*text);
  if (!v.ok()) return std::move(v).error();
  const auto* port = v->is_object() ? v->find("port") : nullptr;
  const auto* token = v->is_object() ? v->find("token") : nullptr;
  if (!port || !port->is_u64() || port->as_u64() == 0 || port->as_u64() > 65535 || !token ||
      !token->is_string())
    return base::Error("core.json names no sync listener");
  return Endpoint{static_cast<std::uint16_t>(port->as_u64()), token->as_string()};
}

asio::awaitable<base::Result<std::shared_ptr<SyncLink>>> open_link(std::filesystem::path home) {
  auto ep = read_core_json(home);
  if (!ep.ok()) co_return std::move(ep).error();
  auto ex = asio::make_strand(base::agent_runtime().executor());
  websocket::stream<beast::tcp_stream> ws(ex);
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
  tcp::endpoint addr(asio::ip::make_address_v4("127.0.0.1"), ep->port);
  auto [cec] = co_await beast::get_lowest_layer(ws).async_connect(addr, asio::as_tuple(asio::use_awaitable));
  if (cec) co_return base::Error(cec.message()).context("connect to the other service");
  auto [hec] = co_await ws.async_handshake(fmt::format("127.0.0.1:{}", ep->port),
                                           "/sync?token=" + ep->token,
                                           asio::as_tuple(asio::use_awaitable));
  if (hec) co_return base::Error(hec.message()).context("WebSocket handshake with the other service");
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  ws.read_message_max(kServiceReplyMaxBytes);
  co_return std::make_shared<SyncLink>(std::move(ws));
}

asio::awaitable<void> link_loop(std::shared_ptr<AgentBridgeClient> client, std::filesystem::path home) {
  auto delay = std::chrono::seconds(1);
  for (;;) {
    auto link = co_await open_link(home);
    if (link.ok()) {
      delay = std::chrono::seconds(1);
      std::shared_ptr<SyncLink> open = *link;
      client->set_link(open);
      client->set_link_state({LinkState::Kind::Ready, {}});
      co_await asio::co_spawn(open->executor(), open->run(client), asio::use_awaitable);
      client->set_link(nullptr, fmt::format("lost the connection to {}", client->label()));
      client->set_link_state({LinkState::Kind::Connecting, {}});
    } else {
      client->set_link_state({LinkState::Kind::Failed, link.error().full()});
    }
    asio::steady_timer t(co_await asio::this_coro::executor, delay);
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
    delay = std::min(delay * 2, std::chrono::seconds(15));
  }
}

}  // namespace

void sync_link_start(const std::string& device, const std::filesystem::path& home) {
  auto client = agent_bridge_client(device, "mirvane");
  client->set_keeps_link();
  asio::co_spawn(base::agent_runtime().executor(), link_loop(client, home), asio::detached);
}

std::vector<std::pair<std::string, std::filesystem::path>> parse_device_links(std::string_view text) {
  std::vector<std::pair<std::string, std::filesystem::path>> out;
  while (!text.empty()) {
    auto semi = text.find(';');
    std::string_view entry = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == entry.size()) continue;
    out.emplace_back(std::string(entry.substr(0, eq)), std::filesystem::path(entry.substr(eq + 1)));
  }
  return out;
}

}  // namespace mirvane::core
