#include "zorbel/link/hub_session.h"

#include "base/codec/codec.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/hub_lookup.h"
#include "zorbel/daemon/machine_info.h"
#include "zorbel/daemon/outgoing_queue.h"
#include "zorbel/daemon/request_runner.h"
#include "zorbel/link/hub_dial.h"
#include "zorbel/link/hub_events.h"
#include "zorbel/link/hub_log.h"
#include "zorbel/link_http/hub_url.h"
#include "zorbel/link/pairing.h"
#include "zorbel/link_http/chunking.h"
#include "zorbel/link_http/http_link.h"
#include "zorbel/link_http/poll.h"
#include "zorbel/protocol/wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <fmt/format.h>

#include <atomic>

namespace zorbel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;
using mirvane::base::Status;
using mirvane::base::codec::Value;
using Clock = std::chrono::steady_clock;

namespace {

// A token the hub issued whose storing failed; kept for this task.
struct PairedToken {
  std::string token;
  std::optional<uint64_t> max_body;
};

struct TaskState {
  unsigned delay = 1;
  std::shared_ptr<HttpCarry> carry = std::make_shared<HttpCarry>();
  std::optional<PairedToken> unsaved;
};

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  t.expires_after(d);
  co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

// True once the task was asked to stop: it then writes nothing more.
asio::awaitable<bool> stop_requested() {
  auto cs = co_await asio::this_coro::cancellation_state;
  co_return cs.cancelled() != asio::cancellation_type::none;
}

asio::awaitable<Error> timer_error(std::chrono::milliseconds d, std::string text) {
  co_await sleep_for(d);
  co_return Error(std::move(text));
}

// Stores a pairing; on failure the token stays with the task, so the next
// attempt saves it again (and links with it meanwhile).
Status store_pairing(DaemonState& state, const std::string& url, TaskState& task,
                     PairedToken paired) {
  auto saved = save_pairing(state, url, paired.token, paired.max_body);
  if (!saved.ok()) task.unsaved = std::move(paired);
  return saved;
}

// The link's common pieces while a connection is up.
struct Session {
  std::shared_ptr<DaemonState> state;
  std::string url;
  HubOrigin caller;
  std::shared_ptr<const HubLinkLimits> limits;
  std::shared_ptr<OutgoingQueue> queue;
  std::shared_ptr<std::atomic<std::size_t>> in_flight =
      std::make_shared<std::atomic<std::size_t>>(0);
  std::atomic<int64_t> last_seen{Clock::now().time_since_epoch().count()};

  void seen() { last_seen = Clock::now().time_since_epoch().count(); }
};

template <class Ws>
asio::awaitable<Error> ws_reader(Ws& ws, std::shared_ptr<Session> s) {
  beast::flat_buffer buffer;
  for (;;) {
    // Too many requests running: reading pauses until some end.
    while (s->in_flight->load() >= s->limits->max_in_flight)
      co_await sleep_for(std::chrono::milliseconds(10));
    buffer.clear();
    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    s->seen();
    if (ec == websocket::error::closed || ec == asio::error::eof ||
        ec == asio::ssl::error::stream_truncated)
      co_return Error("hub closed the connection");
    if (ec) co_return Error(ec.message());
    if (!ws.got_text()) continue;
    auto msg = wire_msg_from_json(beast::buffers_to_string(buffer.data()));
    if (!msg.ok()) continue;
    auto* req = std::get_if<WireMsg::Request>(&msg->msg);
    if (req == nullptr) continue;
    s->in_flight->fetch_add(1);
    asio::co_spawn(s->state->executor,
                   wire_request_task(s->state, RequestOrigin{s->caller}, std::move(req->id),
                                     std::move(req->method), std::move(req->params),
                                     s->queue->producer(), s->in_flight, {}),
                   asio::detached);
  }
}

// The only writer of the socket: texts of the queue as text frames, and
// an empty text as a ping.
template <class Ws>
asio::awaitable<Error> ws_writer(Ws& ws, std::shared_ptr<Session> s) {
  for (;;) {
    std::string text;
    auto next = co_await s->queue->next(text);
    if (next == OutgoingQueue::Next::overflow)
      co_return Error(fmt::format(
          "the hub reads too slowly: more than {} MiB of replies are waiting",
          s->limits->max_queued_bytes >> 20));
    if (next == OutgoingQueue::Next::done) co_return Error("link closed");
    if (text.empty()) {
      websocket::ping_data payload;
      auto [ec] = co_await ws.async_ping(payload, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return Error(ec.message());
      continue;
    }
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return Error(ec.message());
  }
}

asio::awaitable<Error> keepalive(std::shared_ptr<Session> s) {
  for (;;) {
    const auto since = Clock::now() - Clock::time_point(Clock::duration(s->last_seen.load()));
    if (since > s->limits->silence) co_return Error("hub stopped responding");
    s->queue->push(std::string());
    co_await sleep_for(s->limits->keepalive);
  }
}

// One frame of the pairing exchange: whether it was text.
template <class Ws>
asio::awaitable<Result<bool>> ws_read_one(Ws& ws, beast::flat_buffer& buffer) {
  auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return Error("hub closed the connection during pairing");
  co_return ws.got_text();
}

// The WebSocket pairing exchange: one text frame, the `paired` message.
template <class Ws>
asio::awaitable<Result<PairedToken>> ws_pairing(Ws& ws, std::chrono::milliseconds limit) {
  beast::flat_buffer buffer;
  // Any control frame before the reply ends the exchange too.
  bool control = false;
  ws.control_callback([&control, &ws](websocket::frame_type, beast::string_view) {
    control = true;
    beast::get_lowest_layer(ws).cancel();
  });
  std::string timed_out = "pairing timed out";
  auto got = co_await (ws_read_one(ws, buffer) || timer_error(limit, timed_out));
  ws.control_callback();
  if (got.index() == 1) co_return std::get<1>(std::move(got));
  auto& r = std::get<0>(got);
  if (!r.ok()) co_return std::move(r).error();
  if (!*r || control) co_return Error("hub closed the connection during pairing");
  auto msg = wire_msg_from_json(beast::buffers_to_string(buffer.data()));
  if (!msg.ok()) co_return Error("unexpected pairing reply");
  auto* paired = std::get_if<WireMsg::Paired>(&msg->msg);
  if (paired == nullptr) co_return Error("unexpected pairing reply");
  co_return PairedToken{paired->token, std::nullopt};
}

template <class Ws>
asio::awaitable<Status> ws_connected(Ws& ws, std::shared_ptr<DaemonState> state,
                                     const HubLink& hub, const Config& snapshot, bool pairing,
                                     TaskState& task, std::shared_ptr<const HubLinkLimits> limits) {
  if (pairing) {
    auto paired = co_await ws_pairing(ws, limits->pairing_reply);
    if (!paired.ok()) co_return std::move(paired).error();
    co_return store_pairing(*state, hub.url, task, std::move(*paired));
  }
  auto s = std::make_shared<Session>();
  s->state = state;
  s->url = hub.url;
  s->caller = HubOrigin{hub.url, hub.share_local};
  s->limits = limits;
  s->queue = std::make_shared<OutgoingQueue>(state->executor, limits->max_queued_bytes);

  RequestOrigin origin{s->caller};
  auto info = co_await machine_info_build(snapshot, origin);
  if (!info.ok()) co_return std::move(info).error();
  auto hello = wire_msg_to_json(WireMsg(WireMsg::Hello{std::move(*info)}));
  if (!hello.ok()) co_return std::move(hello).error();
  ws.text(true);
  auto [hec, hn] = co_await ws.async_write(asio::buffer(*hello), asio::as_tuple(asio::use_awaitable));
  if (hec) co_return Error(hec.message());
  set_hub_status(*state, hub.url, "connected");
  hub_log(hub.url, "connected");

  auto events = std::make_shared<SessionSubscriber>(state->sessions);
  s->seen();
  ws.control_callback([s](websocket::frame_type, beast::string_view) { s->seen(); });
  std::optional<std::string> log_url = hub.url;
  auto ended = co_await (ws_reader(ws, s) || ws_writer(ws, s) || keepalive(s) ||
                         hub_forward_events(state, events, s->caller, s->queue,
                                            limits->max_queued_bytes, log_url));
  ws.control_callback();
  // Requests still running finish; their replies are dropped.
  s->queue->close_consumer();
  s->queue->close_producers();
  co_return std::visit([](auto& e) { return std::move(e); }, ended);
}

asio::awaitable<Status> ws_attempt(std::shared_ptr<DaemonState> state, HubLink hub, bool pairing,
                                   TaskState& task, std::shared_ptr<const HubLinkLimits> limits) {
  Config snapshot = state->config_snapshot();
  auto base = hub_ws_url(hub.url, "/ws/machine");
  if (!base.ok()) co_return std::move(base).error();
  const std::string key = pairing ? "code" : "token";
  const std::string value = pairing ? *hub.pair_code : *hub.token;
  std::string url = *base + "?" + key + "=" + percent_encode(value) +
                    "&machine_id=" + percent_encode(snapshot.machine_id);

  EnvLookup env = limits->env;
  std::string timed_out = "connect timed out";
  auto dialed = co_await (dial_hub_ws(url, env) || timer_error(limits->open, timed_out));
  if (dialed.index() == 1) co_return std::get<1>(std::move(dialed));
  HubDialResult& r = std::get<0>(dialed);
  if (!r.ws) co_return std::move(r.error).context("connect");
  if (r.ws->tls) co_return co_await ws_connected(*r.ws->tls, state, hub, snapshot, pairing, task, limits);
  co_return co_await ws_connected(*r.ws->plain, state, hub, snapshot, pairing, task, limits);
}

asio::awaitable<Status> http_attempt(std::shared_ptr<DaemonState> state, HubLink hub, bool pairing,
                                     TaskState& task, std::shared_ptr<const HubLinkLimits> limits) {
  Config snapshot = state->config_snapshot();
  std::optional<std::string> token = pairing ? std::nullopt : hub.token;
  auto made = http_link_new(hub.url, snapshot.machine_id, token, limits->env);
  if (!made.ok()) co_return std::move(made).error();
  auto link = std::make_shared<const HttpLink>(std::move(*made));
  if (pairing) {
    Value body = Value::object();
    body.set("machine_id", snapshot.machine_id);
    body.set("code", *hub.pair_code);
    auto text = mirvane::base::codec::to_json(body);
    if (!text.ok()) co_return std::move(text).error();
    std::string path = "/machine/pair";
    auto reply = co_await post_json(*link, path, *text, limits->pairing_reply);
    if (!reply.ok()) co_return std::move(reply).error();
    const Value* tok = reply->is_object() ? reply->find("token") : nullptr;
    if (tok == nullptr || !tok->is_string()) co_return Error("unexpected pairing reply");
    co_return store_pairing(*state, hub.url, task,
                            PairedToken{tok->as_string(), max_body_from_reply(*reply)});
  }
  auto max_body = std::make_shared<std::atomic<uint64_t>>(
      hub.max_body ? clamp_body_limit(*hub.max_body) : kMaxBodyLimit);
  auto events = std::make_shared<SessionSubscriber>(state->sessions);
  const HubOrigin caller{hub.url, hub.share_local};

  RequestOrigin origin{caller};
  auto info = co_await machine_info_build(snapshot, origin);
  if (!info.ok()) co_return std::move(info).error();
  auto texts = split_into_parts(WireMsg(WireMsg::Hello{std::move(*info)}), max_body->load());
  if (!texts.ok()) co_return std::move(texts).error();
  std::deque<std::string> hello(texts->begin(), texts->end());
  for (auto& body : build_send_bodies(hello, max_body->load())) {
    std::string path = "/machine/send";
    std::chrono::milliseconds send_limit(30000);
    auto sent = co_await post_json(*link, path, body, send_limit);
    if (!sent.ok()) co_return std::move(sent).error();
  }
  set_hub_status(*state, hub.url, "connected");
  hub_log(hub.url, "connected (http)");

  auto queue = std::make_shared<OutgoingQueue>(state->executor, limits->max_queued_bytes);
  HttpTransportLimits transport;
  transport.max_in_flight = limits->max_in_flight;
  transport.retry_unit = limits->backoff_unit;
  std::optional<std::string> no_url;
  auto ended = co_await (poll_hub_http(link, state, caller, queue, max_body, task.carry, transport) ||
                         hub_forward_events(state, events, caller, queue, limits->max_queued_bytes,
                                            no_url));
  queue->close_consumer();
  queue->close_producers();
  co_return std::visit([](auto& e) { return std::move(e); }, ended);
}

}  // namespace

bool is_unauthorized(const Error& error, bool pairing) {
  if (unauthorized_in_chain(error)) return true;
  const unsigned status = hub_refusal_status(error);
  return status == 401 || (pairing && status == 403);
}

asio::awaitable<void> connect_hub(std::string url, std::shared_ptr<DaemonState> state,
                                  std::shared_ptr<const HubLinkLimits> limits) {
  const std::string cli = zorbel_brand().cli_name;
  TaskState task;
  for (;;) {
    Config snapshot = state->config_snapshot();
    const HubLink* found = config_find_hub(snapshot, url);
    if (found == nullptr) co_return;
    HubLink hub = *found;
    if (task.unsaved) {
      if (save_pairing(*state, hub.url, task.unsaved->token, task.unsaved->max_body).ok())
        co_return;
      hub.token = task.unsaved->token;
      hub.max_body = task.unsaved->max_body;
      hub.token_unreadable = false;
    }
    if (!hub.token && hub.token_unreadable) {
      set_hub_status(*state, url,
                     fmt::format("unauthorized: the stored token cannot be read; run `{} connect` "
                                 "again",
                                 cli));
      hub_log(url, "unauthorized (the stored token cannot be read)");
      co_return;
    }
    const bool pairing = !hub.token;
    if (pairing && !hub.pair_code) {
      set_hub_status(*state, url, fmt::format("unauthorized: no token; run `{} connect` again", cli));
      co_return;
    }
    set_hub_status(*state, url, "connecting");

    Status result;
    if (auto plain = hub_url_plaintext_check(hub.url); !plain.ok()) result = std::move(plain);
    else if (hub.transport == "http") result = co_await http_attempt(state, hub, pairing, task, limits);
    else result = co_await ws_attempt(state, hub, pairing, task, limits);

    const bool stopping = co_await stop_requested();
    if (stopping) co_return;
    if (state->hub_status_get(url) == std::optional<std::string>("connected")) task.delay = 1;
    if (result.ok()) co_return;
    const Error& error = result.error();
    if (is_unauthorized(error, pairing)) {
      const char* reason = pairing ? "pairing code is invalid or expired" : "this machine was revoked";
      set_hub_status(*state, url, fmt::format("unauthorized: {}; run `{} connect` again", reason, cli));
      hub_log(url, fmt::format("unauthorized ({})", reason));
      co_return;
    }
    set_hub_status(*state, url, fmt::format("error: {:#} (retry in {}s)", error, task.delay));
    hub_log(url, fmt::format("{:#}", error));
    co_await sleep_for(limits->backoff_unit * task.delay);
    const bool stopped = co_await stop_requested();
    if (stopped) co_return;
    task.delay = std::min(task.delay * 2, 30u);
  }
}

}  // namespace zorbel
