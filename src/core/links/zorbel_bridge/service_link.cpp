#include "core/links/zorbel_bridge/service_link.h"
#include "base/diag.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/zorbel_bridge/local_service.h"
#include "zorbel/protocol/wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <deque>

namespace mirvane::core {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Bell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Restores that keep failing give up after this many attempts; the events
// missed meanwhile are then reported to the stream's followers.
constexpr int kRestoreAttempts = 5;

void log_line(const std::string& line) { base::diag_warn(line); }

// One open WebSocket link to the daemon, run by the pump below.
class WsLink : public AgentBridgeLink, public std::enable_shared_from_this<WsLink> {
 public:
  WsLink(asio::strand<asio::any_io_executor> ex, websocket::stream<beast::tcp_stream> ws,
         std::string label, std::string service)
      : ex_(ex), ws_(std::move(ws)), bell_(ex, 1), ticker_(ex), label_(std::move(label)),
        service_(std::move(service)) {}

  base::Status send_request(std::uint64_t id, std::string_view method,
                            const base::codec::Value& params) override {
    zorbel::WireMsg::Request req{std::to_string(id), std::string(method), params};
    auto text = zorbel::wire_msg_to_json(zorbel::WireMsg(std::move(req)));
    if (!text.ok()) return std::move(text).error();
    {
      std::lock_guard lock(mu_);
      if (closed_) return base::Error(fmt::format("lost the connection to {}", label_));
      queue_.push_back(std::move(*text));
    }
    bell_.try_send(boost::system::error_code{});
    return {};
  }

  void close() override {
    asio::post(ex_, [self = shared_from_this()] { self->finish(); });
  }

  asio::strand<asio::any_io_executor> executor_for_run() const { return ex_; }

  // Runs the link until it is lost.
  asio::awaitable<void> run(std::shared_ptr<AgentBridgeClient> client) {
    co_await (reader(client) && writer() && tick());
  }

 private:
  // Ends the link for the reader, the writer and the ticker; on the strand.
  void finish() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    bell_.try_send(boost::system::error_code{});
    ticker_.cancel();
    boost::system::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  bool is_closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }

  asio::awaitable<void> reader(std::shared_ptr<AgentBridgeClient> client) {
    last_seen_ = Clock::now();
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { last_seen_ = Clock::now(); });
    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (ec) {
        bool ours = is_closed();
        if (!ours && ec != websocket::error::closed && ec != beast::http::error::end_of_stream &&
            ec != asio::error::eof)
          log_line(fmt::format("{} ({}) stream closed: {}", label_, client->service(), ec.message()));
        break;
      }
      last_seen_ = Clock::now();
      if (ws_.got_text()) route(client, beast::buffers_to_string(buffer.data()));
    }
    finish();
  }

  asio::awaitable<void> writer() {
    for (;;) {
      std::optional<std::string> text;
      bool ping = false;
      {
        std::lock_guard lock(mu_);
        if (closed_) break;
        if (ping_due_) {
          ping = true;
          ping_due_ = false;
        } else if (!queue_.empty()) {
          text = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (!ping && !text) {
        co_await bell_.async_receive(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      // A write that takes longer than the send limit ends the link.
      asio::steady_timer limit(ex_, agent_bridge_timers().send_limit);
      limit.async_wait([this](boost::system::error_code ec) {
        if (!ec) finish();
      });
      boost::system::error_code ec;
      if (ping) {
        std::tie(ec) = co_await ws_.async_ping({}, asio::as_tuple(asio::use_awaitable));
      } else {
        ws_.text(true);
        std::size_t n = 0;
        std::tie(ec, n) = co_await ws_.async_write(asio::buffer(*text), asio::as_tuple(asio::use_awaitable));
      }
      limit.cancel();
      if (ec) break;
    }
    finish();
  }

  asio::awaitable<void> tick() {
    auto timers = agent_bridge_timers();
    for (;;) {
      ticker_.expires_after(timers.ping_period);
      auto [ec] = co_await ticker_.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec || is_closed()) break;
      if (Clock::now() - last_seen_ >= timers.silence_limit) {
        log_line(fmt::format("{} ({}) timed out waiting for pong", label_, service_));
        finish();
        break;
      }
      {
        std::lock_guard lock(mu_);
        ping_due_ = true;
      }
      bell_.try_send(boost::system::error_code{});
    }
  }

  static void route(const std::shared_ptr<AgentBridgeClient>& client, const std::string& text) {
    auto msg = zorbel::wire_msg_from_json(text);
    if (!msg.ok()) return;  // not a wire message: ignored, the link stays
    if (auto* resp = std::get_if<zorbel::WireMsg::Response>(&msg->msg)) {
      std::uint64_t id = 0;
      auto [end, err] = std::from_chars(resp->id.data(), resp->id.data() + resp->id.size(), id);
      if (err != std::errc() || end != resp->id.data() + resp->id.size()) return;
      if (resp->error) client->deliver_reply(id, base::Error(*resp->error));
      else client->deliver_reply(id, resp->result ? std::move(*resp->result) : base::codec::Value());
    } else if (auto* event = std::get_if<zorbel::EventEnvelope>(&msg->msg)) {
      std::string session_id = event->session_id;
      bool missed = false;
      {
        std::lock_guard lock(client->session_streams().mu);
        missed = session_stream_route_event(client->session_streams().streams, std::move(*event));
      }
      if (missed) session_stream_start_replay(client, std::move(session_id));
    }
  }

  asio::strand<asio::any_io_executor> ex_;
  websocket::stream<beast::tcp_stream> ws_;
  Bell bell_;
  asio::steady_timer ticker_;
  std::string label_;
  std::string service_;
  Clock::time_point last_seen_ = Clock::now();
  std::mutex mu_;
  bool closed_ = false;
  bool ping_due_ = false;
  std::deque<std::string> queue_;
};

// Opens a link to the client's service, on whichever road
// local_service_connect takes for it.
asio::awaitable<base::Result<std::shared_ptr<WsLink>>> open_link(const AgentBridgeClient& client) {
  auto opened = co_await local_service_connect(client.service(), client.device());
  if (!opened.ok()) co_return std::move(opened).error();
  ServiceLink link = std::move(*opened);
  beast::get_lowest_layer(link.ws).expires_never();
  link.ws.read_message_max(kServiceReplyMaxBytes);
  co_return std::make_shared<WsLink>(link.ex, std::move(link.ws), client.label(), client.service());
}

asio::awaitable<void> wait_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// One attempt to bring a followed session back on the link of
// `generation`: subscribe (after a new link), then replay everything after
// `after_seq`. A link that was replaced meanwhile leaves the stream to the
// next link's restore.
asio::awaitable<base::Status> replay_once(std::shared_ptr<AgentBridgeClient> client,
                                          const std::string& session_id, std::uint64_t after_seq,
                                          std::uint64_t generation, bool subscribe) {
  if (subscribe) {
    base::codec::Value sub = base::codec::Value::object();
    sub.set("session_id", session_id);
    auto subscribed = co_await service_client_request(client, "subscribe", std::move(sub));
    if (!subscribed.ok()) co_return std::move(subscribed).error();
  }
  base::codec::Value hist = base::codec::Value::object();
  hist.set("session_id", session_id);
  hist.set("after_seq", after_seq);
  auto history = co_await service_client_request(client, "session.history", std::move(hist));
  if (!history.ok()) co_return std::move(history).error();
  auto events = base::codec::from_value<std::vector<zorbel::EventEnvelope>>(std::move(*history));
  if (!events.ok()) co_return std::move(events).error();
  bool missed = false;
  {
    std::lock_guard lock(client->session_streams().mu);
    // Checked under the table's lock, which a new link's re-arm takes too.
    if (client->link_generation() != generation) co_return base::Status{};
    auto it = client->session_streams().streams.find(session_id);
    if (it != client->session_streams().streams.end())
      missed = session_stream_deliver_opened(it->second, std::move(*events));
  }
  if (missed) session_stream_start_replay(client, session_id);
  co_return base::Status{};
}

// Brings a followed session's stream up to date on the link of
// `generation`. A failed attempt is retried with back-off while the link
// lasts; when every attempt failed, the held-back live events are handed
// out and the followers are told that the events in between are lost,
// rather than leaving the stream silent or hiding the hole.
asio::awaitable<void> replay_session(std::shared_ptr<AgentBridgeClient> client, std::string session_id,
                                     std::uint64_t after_seq, std::uint64_t generation, bool subscribe) {
  auto delay = agent_bridge_timers().first_backoff;
  for (int attempt = 1;; ++attempt) {
    if (client->link_generation() != generation) co_return;  // the next link restores it
    auto done = co_await replay_once(client, session_id, after_seq, generation, subscribe);
    if (done.ok()) co_return;
    log_line(fmt::format("could not restore session events: {}", done.error().full()));
    if (client->link_generation() != generation) co_return;
    if (attempt >= kRestoreAttempts) break;
    co_await wait_for(delay);
    delay = std::min(delay * 2, agent_bridge_timers().max_backoff);
  }
  bool missed = false;
  {
    std::lock_guard lock(client->session_streams().mu);
    if (client->link_generation() != generation) co_return;
    auto it = client->session_streams().streams.find(session_id);
    if (it == client->session_streams().streams.end()) co_return;
    session_stream_report_gap(it->second, session_id,
                              subscribe ? "some events of this session could not be replayed after the "
                                          "connection to the agent service was restored"
                                        : "some events of this session were missed and could not be "
                                          "replayed");
    missed = session_stream_deliver_opened(it->second, {});
  }
  if (missed) session_stream_start_replay(client, session_id);
}

asio::awaitable<void> connection_loop(std::weak_ptr<AgentBridgeClient> weak) {
  {
    auto client = weak.lock();
    if (!client) co_return;
    // A service the device cannot serve is never tried.
    if (auto refused = service_client_precheck(client->device(), client->service())) {
      client->set_link_state({LinkState::Kind::Failed, *refused});
      co_return;
    }
  }
  auto timers = agent_bridge_timers();
  auto delay = timers.first_backoff;
  for (;;) {
    auto client = weak.lock();
    if (!client || client->removed() || client->link_claimed()) co_return;
    auto link = co_await open_link(*client);
    if (client->removed() || client->link_claimed()) co_return;
    if (link.ok()) {
      delay = timers.first_backoff;
      std::shared_ptr<WsLink> open = *link;
      client->set_link(open);
      std::vector<std::pair<std::string, std::uint64_t>> reopen;
      {
        std::lock_guard lock(client->session_streams().mu);
        reopen = agent_bridge_streams_to_reopen(client->session_streams().streams);
      }
      std::uint64_t generation = client->link_generation();
      client->set_link_state({LinkState::Kind::Ready, {}});
      for (auto& [session, seq] : reopen)
        asio::co_spawn(base::agent_runtime().executor(),
                       replay_session(client, session, seq, generation, /*subscribe=*/true),
                       asio::detached);
      co_await asio::co_spawn(open->executor_for_run(), open->run(client), asio::use_awaitable);
      // A forgotten client has failed its requests and published its end.
      if (client->removed()) co_return;
      client->set_link(nullptr, fmt::format("lost the connection to {}", client->label()));
      client->set_link_state({LinkState::Kind::Connecting, {}});
    } else {
      std::string text = link.error().full();
      // Failures of the app's method service are only published.
      if (client->service() == kZorbelService)
        log_line(fmt::format("cannot reach {}: {}", client->label(), text));
      client->set_link_state({LinkState::Kind::Failed, text});
      // A server removed from Settings → Devices meanwhile is not tried
      // again: its clients are forgotten (their requests fail), and a later
      // request for it builds a fresh one.
      if (service_client_precheck(client->device(), client->service())) {
        const std::string device = client->device().value_or(std::string());
        client.reset();
        agent_bridge_forget_device(device);
        co_return;
      }
    }
    client.reset();
    co_await wait_for(delay);
    delay = std::min(delay * 2, timers.max_backoff);
  }
}

}  // namespace

void session_stream_start_replay(const std::shared_ptr<AgentBridgeClient>& client,
                                 std::string session_id) {
  std::uint64_t generation = 0;
  std::uint64_t after_seq = 0;
  {
    std::lock_guard lock(client->session_streams().mu);
    generation = client->link_generation();
    auto it = client->session_streams().streams.find(session_id);
    if (it == client->session_streams().streams.end()) return;
    after_seq = it->second.last_seq;
  }
  asio::co_spawn(base::agent_runtime().executor(),
                 replay_session(client, std::move(session_id), after_seq, generation, /*subscribe=*/false),
                 asio::detached);
}

void service_client_start_loop(const std::shared_ptr<AgentBridgeClient>& client) {
  client->set_own_loop();
  // On a strand: the loop's waits on several operations at once (Asio's
  // operator||) must not complete on two threads at a time.
  asio::co_spawn(asio::make_strand(base::agent_runtime().executor()), connection_loop(client), asio::detached);
}

}  // namespace mirvane::core
