#include "zorbel/link_http/poll.h"

#include "zorbel/base_names.h"
#include "zorbel/daemon/request_runner.h"
#include "zorbel/link_http/chunking.h"
#include "zorbel/link_http/poll_reply.h"
#include "zorbel/protocol/wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <deque>

namespace zorbel {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using mirvane::base::codec::Value;

namespace {

constexpr std::chrono::seconds kPollTimeout{40};
constexpr std::chrono::seconds kSendTimeout{30};

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  t.expires_after(d);
  co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

void take_request(const std::shared_ptr<DaemonState>& state, const HubOrigin& caller,
                  const std::shared_ptr<OutgoingQueue>& queue, const std::shared_ptr<HttpCarry>& carry,
                  const std::shared_ptr<std::atomic<std::size_t>>& in_flight, WireMsg::Request req) {
  std::shared_ptr<ReplyCache> cache = carry->cache;
  {
    std::lock_guard lock(cache->mu);
    ReplyCheck check = reply_cache_check(*cache, req.id);
    if (std::holds_alternative<ReplyPending>(check)) return;
    if (auto* answered = std::get_if<ReplyAnswered>(&check)) {
      auto text = wire_msg_to_json(answered->response);
      if (text.ok()) queue->push(std::move(*text));
      return;
    }
  }
  in_flight->fetch_add(1);
  auto store = [cache](const std::string& id, const WireMsg& response) {
    std::lock_guard lock(cache->mu);
    reply_cache_store(*cache, id, response);
  };
  asio::co_spawn(state->executor,
                 wire_request_task(state, RequestOrigin{caller}, std::move(req.id),
                                   std::move(req.method), std::move(req.params),
                                   queue->producer(), in_flight, std::move(store)),
                 asio::detached);
}

asio::awaitable<Error> http_poll_loop(std::shared_ptr<const HttpLink> link,
                                      std::shared_ptr<DaemonState> state, HubOrigin caller,
                                      std::shared_ptr<OutgoingQueue> queue,
                                      std::shared_ptr<std::atomic<uint64_t>> max_body,
                                      std::shared_ptr<HttpCarry> carry, HttpTransportLimits limits) {
  auto in_flight = std::make_shared<std::atomic<std::size_t>>(0);
  for (;;) {
    // Too many requests running: the next poll waits for some to end.
    while (in_flight->load() >= limits.max_in_flight) co_await pause(std::chrono::milliseconds(10));
    std::string path = "/machine/poll";
    std::string body = http_poll_body(carry->cursor);
    std::chrono::milliseconds poll_limit = kPollTimeout;
    auto reply = co_await post_json(*link, path, body, poll_limit);
    if (!reply.ok()) co_return std::move(reply).error();
    PollReply got = read_poll_reply(std::move(*reply));
    if (got.max_body) max_body->store(*got.max_body);
    for (auto& req : got.requests) take_request(state, caller, queue, carry, in_flight, std::move(req));
    if (got.cursor) carry->cursor = *got.cursor;
  }
}

// Appends the texts of one queued message (split under `limit`).
mirvane::base::Status append_texts(std::deque<std::string>& sendq, std::size_t& bytes,
                                   std::string text, uint64_t limit) {
  MIRVANE_TRY(texts, split_text_into_parts(std::move(text), limit));
  for (auto& t : texts) {
    bytes += t.size();
    sendq.push_back(std::move(t));
  }
  return {};
}

Error queue_end(OutgoingQueue::Next next) {
  if (next == OutgoingQueue::Next::overflow)
    return Error("the hub takes replies too slowly: more than 64 MiB are waiting");
  return Error("link closed");
}

asio::awaitable<Error> http_send_loop(std::shared_ptr<const HttpLink> link,
                                      std::shared_ptr<OutgoingQueue> queue,
                                      std::shared_ptr<std::atomic<uint64_t>> max_body,
                                      HttpTransportLimits limits) {
  auto ex = co_await asio::this_coro::executor;
  uint64_t limit = max_body->load();
  std::deque<std::string> sendq;
  std::size_t bytes = 0;
  for (;;) {
    if (sendq.empty()) {
      std::string text;
      auto next = co_await queue->next(text);
      if (next != OutgoingQueue::Next::text) co_return queue_end(next);
      auto appended = append_texts(sendq, bytes, std::move(text), limit);
      if (!appended.ok()) co_return std::move(appended).error();
    }
    // Gather for at most one window from the first text.
    asio::steady_timer window(ex);
    window.expires_after(limits.batch_window);
    while (sendq.size() < kMaxTextsPerBody && bytes < limit) {
      std::string text;
      auto got = co_await (queue->next(text) || window.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (got.index() == 1) break;
      auto next = std::get<0>(got);
      if (next != OutgoingQueue::Next::text) co_return queue_end(next);
      auto appended = append_texts(sendq, bytes, std::move(text), limit);
      if (!appended.ok()) co_return std::move(appended).error();
    }
    std::string body = build_send_body(sendq, limit);
    // What left the queue no longer counts.
    bytes = 0;
    for (const auto& t : sendq) bytes += t.size();
    for (int attempt = 1;; ++attempt) {
      std::string path = "/machine/send";
      std::chrono::milliseconds send_limit = kSendTimeout;
      auto sent = co_await post_json(*link, path, body, send_limit);
      if (sent.ok()) break;
      if (attempt >= 3 || unauthorized_in_chain(sent.error())) co_return std::move(sent).error();
      co_await pause(limits.retry_unit * attempt);
    }
    limit = max_body->load();
  }
}

}  // namespace

std::string http_poll_body(std::optional<uint64_t> cursor) {
  return fmt::format("{{\"ack\":{},\"wait_ms\":25000}}",
                     cursor ? std::to_string(*cursor) : std::string("null"));
}

asio::awaitable<Error> poll_hub_http(std::shared_ptr<const HttpLink> link,
                                     std::shared_ptr<DaemonState> state, HubOrigin caller,
                                     std::shared_ptr<OutgoingQueue> queue,
                                     std::shared_ptr<std::atomic<uint64_t>> max_body,
                                     std::shared_ptr<HttpCarry> carry, HttpTransportLimits limits) {
  auto ended = co_await (http_poll_loop(link, state, caller, queue, max_body, carry, limits) ||
                         http_send_loop(link, queue, max_body, limits));
  co_return std::visit([](auto& e) { return std::move(e); }, ended);
}

}  // namespace zorbel
