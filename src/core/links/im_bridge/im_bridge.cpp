/*
 * Carries chat messages from the gateway on this computer to the bound bot or group.
 * im_bridge_start puts event_loop on a strand, where it waits for an active binding, gets the
 * gateway running and reads its event stream until that ends. The HTTP client fills a StreamFeed,
 * and jovix_read_event_stream drains it, splits it into events and passes them one at a time to
 * im_bridge_handle_event. That runs handle_message for received messages, remembers the event's id
 * and acknowledges it. StreamState has no lock, so the reader, the binding watcher and the head
 * timer must share that strand.
 */
#include "core/links/im_bridge/im_bridge.h"

#include "base/diag.h"
#include "base/http/client.h"
#include "base/http/loopback_or_https.h"
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/utf8.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/im_bridge/im_media.h"
#include "core/links/jovix/jovix_config.h"
#include "core/links/jovix/jovix_http.h"
#include "core/links/jovix/jovix_target.h"
#include "core/model/rt.h"
#include "core/model/threads/user_message.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace mirvane::core::im {

namespace codec = base::codec;
using jovix::Binding;
using jovix::Config;
using jovix::SidecarEndpoint;

namespace {

constexpr std::string_view kBridgeLog = "mirvane[im_bridge]";
constexpr std::string_view kJovixLog = "mirvane[jovix]";
// Seconds. Failures to get the gateway in a row, counted from the start value, wait 2, 4, 8, 16
// and then 30 each time.
constexpr uint64_t kBackoffStart = 2;
constexpr uint64_t kBackoffMax = 30;
constexpr auto kStreamConnectLimit = std::chrono::seconds(10);
// A stream that ends by itself sooner than this after opening is reopened
// only after this much time.
constexpr auto kStreamFloor = std::chrono::seconds(1);
// The most of the event stream read ahead of its handling.
constexpr std::size_t kStreamBacklog = 16u << 20;
constexpr std::size_t kRememberedEvents = 4096;

// True when the bridge is on and at least one enabled binding has a target that is not blank. Both
// the main loop and the watcher of an open stream decide by this.
bool active(const Config& c) {
  if (!c.enabled) return false;
  for (const auto& b : c.bindings)
    if (b.enabled && !base::trim_unicode_space(b.target_id).empty()) return true;
  return false;
}

// The ids of the events handled in this run, oldest first: a repeat of one
// (the gateway offers an unacknowledged event again) is only acknowledged.
struct Handled {
  std::mutex mu;
  std::deque<std::string> order;
  std::set<std::string> ids;
  bool seen(const std::string& id) {
    std::lock_guard lock(mu);
    return ids.count(id) > 0;
  }
  void add(const std::string& id) {
    std::lock_guard lock(mu);
    // A known id returns early and keeps its place, so `order` holds each id once and stays in
    // step with the set.
    if (!ids.insert(id).second) return;
    order.push_back(id);
    // Adding id number 4097 drops the oldest one; if that event were offered again, it would be
    // handled as new.
    if (order.size() > kRememberedEvents) {
      ids.erase(order.front());
      order.pop_front();
    }
  }
};

Handled& handled() {
  // Never destroyed: the bridge's tasks may run while the process exits.
  static Handled* h = new Handled;
  return *h;
}

asio::awaitable<Config> load_config() {
  // The load runs as a job on the runtime and is awaited, so the strand is not held up meanwhile.
  // A job without a result gives a default Config.
  auto job = rt_spawn([] { return jovix::jovix_load_config(); });
  auto done = co_await job.async_wait(asio::use_awaitable);
  co_return done.value_or(Config{});
}

// One of the hub's own methods (`bots.list`, `bots.chat`, `bots.send`, ...),
// run for the user: the chat's owner speaks through the bridge.
asio::awaitable<base::Result<codec::Value>> hub_request(std::string method, codec::Value params) {
  auto [tx, rx] = base::make_oneshot<HubReply>();
  if (!sync_hub_request(std::move(method), std::move(params), std::move(tx)))
    co_return base::Error("the hub is not running");
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  if (!reply) co_return base::Error("the hub dropped the request");
  // A string in the reply is the hub's error text, and a Value is the answer. No reply at all was
  // dealt with above.
  if (auto* err = std::get_if<std::string>(&*reply)) co_return base::Error(std::move(*err));
  co_return std::get<codec::Value>(std::move(*reply));
}

// The chat thread of the bound bot (opened when it has none) or group, or
// none when this device does not have it.
asio::awaitable<std::optional<uint64_t>> resolve_target(std::string kind, std::string target) {
  // Groups and bots differ in the method, in the parameter's name and in the answer's field:
  // "chat_id" for groups.current, "id" for bots.chat.
  const bool group = kind == "group";
  codec::Value params = codec::Value::object();
  params.set(group ? "group" : "id", codec::Value(std::move(target)));
  std::string method = group ? "groups.current" : "bots.chat";
  auto chat = co_await hub_request(std::move(method), std::move(params));
  // Every failure, a hub that is not running included, becomes "none", which handle_message
  // answers with kTargetGone.
  if (!chat.ok()) co_return std::nullopt;
  const codec::Value* id = chat->find(group ? "chat_id" : "id");
  if (!id || !id->is_u64()) co_return std::nullopt;
  co_return id->as_u64();
}

// The name of the bound bot or group, "Bot" or "Group" when unknown.
asio::awaitable<std::string> target_name(std::string kind, std::string target) {
  // Worked out first because `kind` is moved into the call below, while the fallback still needs
  // it.
  const bool group = kind == "group";
  auto name = co_await jovix::jovix_target_name(std::move(kind), std::move(target));
  if (name.ok() && *name) co_return std::move(**name);
  co_return std::string(group ? "Group" : "Bot");
}

asio::awaitable<void> send_text(SidecarEndpoint ep, std::string account, std::string chat, std::string text) {
  jovix::SendMessageReq req;
  req.accountId = std::move(account);
  req.chatId = std::move(chat);
  req.text = std::move(text);
  req.format = "plain";
  auto sent = co_await jovix::jovix_send_message(std::move(ep), std::move(req));
  // Notices are best effort: a failure is logged and the handling of the event goes on.
  if (!sent.ok()) base::diag_as(kBridgeLog, fmt::format("could not send a notice: {:#}", sent.error()));
}

bool sender_allowed(const std::string& channel, const Binding& b, const EventSender& sender) {
  const bool listed =
      std::find(b.allowed_senders.begin(), b.allowed_senders.end(), sender.id) != b.allowed_senders.end();
  // Telegram knows its owner only by pairing; WeChat only by the account's
  // own user, so a listed sender is never enough there.
  if (channel == "telegram") return listed;
  if (channel == "wechat") return sender.isOwner;
  // On other channels either is enough, the account's owner or an id on the list.
  return sender.isOwner || listed;
}

asio::awaitable<void> ack(SidecarEndpoint ep, std::string id) {
  auto done = co_await jovix::jovix_ack_event(std::move(ep), id);
  (void)done;
}

// The steps of a received message before its acknowledgement.
asio::awaitable<void> handle_message(const JovixEvent& event, SidecarEndpoint ep) {
  // `msg` and `account` refer into the caller's event, which outlives this coroutine because the
  // caller owns it by value and awaits the call.
  const EventMessage& msg = *event.message;
  const std::string& account = event.account.id;
  // Loaded anew for each message, so a changed binding or sender list counts from the next message
  // on. `binding` points into this copy.
  const Config config = co_await load_config();
  const Binding* binding = nullptr;
  for (const auto& b : config.bindings)
    if (b.account_id == account) {
      binding = &b;
      break;
    }
  if (!binding) {
    // Only a direct chat gets the notice; a message in a group without a binding is passed over in
    // silence.
    if (msg.chatType == "dm") co_await send_text(ep, account, msg.chatId, std::string(kNotLinked));
    co_return;
  }
  const bool usable =
      config.enabled && binding->enabled && !base::trim_unicode_space(binding->target_id).empty();
  if (!usable) {
    // A bridge switched off altogether stays silent; the notice is for a binding that is off or
    // lacks a target while the bridge is on.
    if (msg.chatType == "dm" && config.enabled)
      co_await send_text(ep, account, msg.chatId, std::string(kNoTarget));
    co_return;
  }
  const std::string kind = binding->target_kind;
  const std::string target(base::trim_unicode_space(binding->target_id));
  // Pairing is handled ahead of the owner check, since the sender who pairs is not on the allowed
  // list yet and would be turned away there.
  if (msg.link) {
    if (msg.link->valid) {
      // The job gets copies of the ids, not references, because it runs outside this coroutine.
      auto job = rt_spawn([account, sender = msg.sender.id, chat = msg.chatId] {
        (void)jovix::jovix_add_allowed_sender(account, sender);
        (void)jovix::jovix_record_last_chat(account, chat);
        return true;
      });
      (void)co_await job.async_wait(asio::use_awaitable);
      std::string name = co_await target_name(kind, target);
      co_await send_text(ep, account, msg.chatId, fmt::format(fmt::runtime(kPaired), name));
    } else {
      co_await send_text(ep, account, msg.chatId, std::string(kLinkExpired));
    }
    co_return;
  }
  if (binding->owner_only && !sender_allowed(event.account.channel, *binding, msg.sender)) {
    // Other senders are dropped without an answer, except in a direct Telegram chat.
    if (event.account.channel == "telegram" && msg.chatType == "dm")
      co_await send_text(ep, account, msg.chatId, std::string(kOwnerOnly));
    co_return;
  }
  auto remember = rt_spawn([account, chat = msg.chatId] { return jovix::jovix_record_last_chat(account, chat).ok(); });
  (void)co_await remember.async_wait(asio::use_awaitable);
  // The attachments, in order. One that the gateway could not fetch, or
  // that cannot be downloaded from it, is named in the text instead, so a
  // message that was only an attachment still reaches the bot.
  std::vector<std::filesystem::path> images;
  std::vector<std::string> missed;
  for (const auto& ref : msg.media) {
    // A reference with neither an error nor an id has nothing to download and is listed as "no
    // content".
    if (!ref.error.empty() || ref.id.empty()) {
      missed.push_back(im_bridge_missed_attachment(ref.kind, ref.error.empty() ? "no content" : ref.error));
      continue;
    }
    auto saved = co_await im_bridge_download_media(ep, account, ref);
    if (saved.ok()) {
      images.push_back(std::move(saved).value());
    } else {
      base::diag_as(kBridgeLog, fmt::format("could not fetch an attachment: {:#}", saved.error()));
      missed.push_back(im_bridge_missed_attachment(ref.kind, saved.error().message()));
    }
  }
  std::string text(base::trim_unicode_space(msg.text));
  // The line break is added only when there is text before it: an empty message with two missed
  // attachments becomes two lines with no blank one on top.
  for (const auto& line : missed) text += (text.empty() ? "" : "\n") + line;
  // Nothing is left to hand over, so the bot's chat is not opened; the caller still acknowledges
  // the event.
  if (text.empty() && images.empty()) co_return;
  auto thread = co_await resolve_target(kind, target);
  if (!thread) {
    co_await send_text(ep, account, msg.chatId, std::string(kTargetGone));
    co_return;
  }
  UserMessage um;
  um.text = text;
  um.images = std::move(images);
  ImSource source;
  source.channel = event.account.channel;
  source.account_id = account;
  source.chat_id = msg.chatId;
  source.sender_name = im_bridge_sender_name(msg.sender);
  um.im_source = std::move(source);
  // Recorded before the message goes to the hub, so the route is in place before the bot can act
  // on the message.
  im_bridge_remember_route(*thread, um.im_source);
  im_bridge_start_typing(ep, account, msg.chatId);
  auto value = codec::to_value(um);
  if (!value.ok()) co_return;
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(*thread));
  params.set("message", std::move(value).value());
  std::string method = "bots.send";
  auto sent = co_await hub_request(std::move(method), std::move(params));
  if (!sent.ok()) base::diag_as(kBridgeLog, fmt::format("could not hand the message to the bot: {:#}", sent.error()));
}

// The event stream's reply as the HTTP client hands it over (on the
// client's strand) to the loop that reads it: the head, the body's pieces
// and how the request ended.
class StreamFeed {
 public:
  // The channel holds one signal, which is enough because a wake-up means "look again" and drain()
  // takes all that has gathered.
  explicit StreamFeed(const asio::any_io_executor& ex) : wake(ex, 1) {}

  struct Taken {
    bool head = false;
    long status = 0;
    std::string body;
    bool overflow = false;
    std::optional<base::http::Outcome> end;
  };

  // The reader of the reply: false stops it (a refused status, or more
  // waiting than kStreamBacklog).
  bool take(const base::http::Response& head, std::string_view piece) {
    bool go = true;
    {
      std::lock_guard lock(mu_);
      // The client's strand writes these fields while the reader's strand reads them, hence the
      // lock. It is released before the signal is sent.
      head_ = true;
      status_ = head.status;
      if (status_ < 200 || status_ > 299) {
        go = false;
      } else if (body_.size() + piece.size() > kStreamBacklog) {
        // The piece that would pass the limit is not stored. What was stored before it is still
        // handled, and the overflow is reported after that.
        overflow_ = true;
        go = false;
      } else {
        body_.append(piece);
      }
    }
    (void)wake.try_send(boost::system::error_code{});
    return go;
  }

  void finish(base::http::Outcome outcome) {
    {
      std::lock_guard lock(mu_);
      end_ = std::move(outcome);
    }
    (void)wake.try_send(boost::system::error_code{});
  }

  bool has_head() {
    std::lock_guard lock(mu_);
    return head_;
  }

  // What came since the last call; the end only once the body is drained.
  Taken drain() {
    std::lock_guard lock(mu_);
    Taken t;
    t.head = head_;
    t.status = status_;
    t.overflow = overflow_;
    t.body = std::move(body_);
    body_.clear();
    // With body and end both waiting, the first call returns the body and the next one the end, so
    // the last events are not lost. The end is copied, so later calls report it again.
    if (t.body.empty() && end_) t.end = end_;
    return t;
  }

  // Signalled after every change.
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;

 private:
  std::mutex mu_;
  bool head_ = false;
  long status_ = 0;
  bool overflow_ = false;
  std::string body_;
  std::optional<base::http::Outcome> end_;
};

// Shared by the reader, watch_bindings and the head timer. It is kept by shared_ptr because the
// watcher may still be waiting for a change after the stream has ended.
struct StreamState {
  bool ended = false;
  bool cancelled = false;
  // No head came within kStreamConnectLimit.
  bool head_late = false;
  // Ends the open stream's request.
  std::function<void()> stop;
};

// Ends the stream when a change leaves no active binding.
asio::awaitable<void> watch_bindings(std::shared_ptr<StreamState> state) {
  auto changes = jovix::jovix_config_changes();
  while (!state->ended) {
    (void)co_await changes.async_recv();
    // The stream may have ended during either wait, so `ended` is looked at after both; otherwise
    // a late watcher could mark a finished stream as cancelled.
    if (state->ended) co_return;
    const Config c = co_await load_config();
    if (!active(c) && !state->ended) {
      state->cancelled = true;
      if (state->stop) state->stop();
      co_return;
    }
  }
}

asio::awaitable<void> failure_wait(uint64_t seconds) {
  using namespace asio::experimental::awaitable_operators;
  // The timer races with a settings change, so a corrected setting is tried at once instead of
  // after up to 30 seconds.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(seconds));
  (void)co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) || jovix::jovix_config_changed_wait());
}

asio::awaitable<void> event_loop() {
  uint64_t backoff = kBackoffStart;
  bool was_enabled = false;
  for (;;) {
    const Config config = co_await load_config();
    // Stopped when the integration goes off, not while it stays off: the
    // settings' connect methods run the gateway before anything is bound.
    if (!config.enabled && was_enabled) co_await jovix::jovix_stop_sidecar();
    // Remembers the last state seen. It starts as false, so a run that begins with the integration
    // off does not stop the gateway.
    was_enabled = config.enabled;
    if (!active(config)) {
      co_await jovix::jovix_config_changed_wait();
      backoff = kBackoffStart;
      continue;
    }
    auto ep = co_await jovix::jovix_ensure_sidecar();
    if (!ep.ok()) {
      const std::string text = ep.error().full();
      base::diag_as(kBridgeLog, "sidecar unavailable: " + text);
      jovix::jovix_set_last_error(text);
      co_await failure_wait(backoff);
      backoff = std::min(backoff * 2, kBackoffMax);
      continue;
    }
    jovix::jovix_set_last_error(std::nullopt);
    backoff = kBackoffStart;
    // The steady clock does not follow changes of the system time, which could make a short stream
    // look long.
    const auto opened = std::chrono::steady_clock::now();
    auto read = co_await jovix_read_event_stream(*ep);
    if (!read.ok()) {
      const std::string text = read.error().full();
      base::diag_as(kBridgeLog, "event stream disconnected: " + text);
      jovix::jovix_set_last_error(text);
      co_await failure_wait(backoff);
      backoff = std::min(backoff * 2, kBackoffMax);
    } else if (std::chrono::steady_clock::now() - opened < kStreamFloor) {
      asio::steady_timer floor(co_await asio::this_coro::executor, kStreamFloor);
      (void)co_await floor.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
}

}  // namespace

// The first that is not blank wins: the trimmed name, then the username with "@" in front, then
// the id as it came. So a blank name with username "kim" gives "@kim".
std::string im_bridge_sender_name(const EventSender& sender) {
  if (auto n = base::trim_unicode_space(sender.name); !n.empty()) return std::string(n);
  if (auto u = base::trim_unicode_space(sender.username); !u.empty()) return "@" + std::string(u);
  return sender.id;
}

// Takes the event by value, so it stays alive over each suspension while handle_message works on a
// reference to it.
asio::awaitable<void> im_bridge_handle_event(JovixEvent event, SidecarEndpoint ep) {
  if (handled().seen(event.id)) {
    co_await ack(ep, event.id);
    co_return;
  }
  if (event.type == "account.connected") {
    base::diag_as(kBridgeLog, fmt::format("account connected {} ({})", event.account.id, event.account.channel));
  } else if (event.type == "account.disconnected") {
    base::diag_as(kBridgeLog, fmt::format("account disconnected {} ({}): {}", event.account.id,
                                          event.account.channel, event.reason));
  } else if (event.type == "message.received" && event.message) {
    co_await handle_message(event, ep);
  }
  // Recorded before the acknowledgement, whose result is ignored: if that call fails and the event
  // is offered again, it is acknowledged without reaching the bot twice.
  handled().add(event.id);
  co_await ack(ep, event.id);
}

asio::awaitable<base::Status> jovix_read_event_stream(SidecarEndpoint ep) {
  const std::string path = "/v1/events/stream";
  const std::string url = ep.base_url + path;
  auto unreachable = [&](std::string detail) {
    return base::Error(std::move(detail)).context("could not connect to jovix SSE stream at " + url);
  };
  auto ex = co_await asio::this_coro::executor;
  auto feed = std::make_shared<StreamFeed>(ex);
  base::http::Request req;
  req.url = fmt::format("http://127.0.0.1:{}{}", ep.port, path);
  req.headers = {{"User-Agent", jovix::jovix_user_agent()},
                 {"Authorization", "Bearer " + ep.token},
                 {"Accept", "text/event-stream"}};
  // No limit on the stream once it is open: the gateway pings it. The head
  // is awaited for kStreamConnectLimit below.
  req.unlimited = true;
  req.connect_timeout = kStreamConnectLimit;
  req.direct = true;
  // A redirect is not followed; its 3xx status reaches the loop below and ends the stream as an
  // error.
  req.follow_redirects = false;
  // An empty string admits the address, other text is the reason for refusing it. The request
  // carries the gateway's token, so it must not leave this computer.
  req.admit = [](const sockaddr* address, socklen_t) -> std::string {
    return base::http::is_loopback_address(address) ? "" : "the gateway is not on this computer";
  };
  // The callbacks share ownership of the feed, so a late call from the client still finds it after
  // this coroutine has returned.
  req.on_body = [feed](const base::http::Response& head, std::string_view piece) {
    return feed->take(head, piece);
  };
  const base::http::Client client(ex);
  const auto id = client.start_outcome(std::move(req), [feed](base::http::Outcome o) { feed->finish(std::move(o)); });
  auto state = std::make_shared<StreamState>();
  state->stop = [client, id] { client.cancel(id); };
  asio::co_spawn(ex, watch_bindings(state), asio::detached);
  asio::steady_timer head_limit(ex, kStreamConnectLimit);
  head_limit.async_wait([feed, state](const boost::system::error_code& ec) {
    // The error code is set when the timer was cancelled. A head that came in time ends the
    // matter, and the stream may then stay open without limit.
    if (ec || feed->has_head()) return;
    // Set before the stop, so that the end that follows is reported as "timed out" and not with
    // the client's own detail.
    state->head_late = true;
    if (state->stop) state->stop();
  });
  // Lives outside the loop because a piece of the body may stop in the middle of a message, whose
  // rest comes with a later piece.
  SseSplitter splitter;
  base::Status result;
  for (;;) {
    StreamFeed::Taken taken = feed->drain();
    // A stream cancelled by a settings change returns success, so the main loop stores no error
    // and goes back to waiting for a binding. Text just drained is left without acknowledgement.
    if (state->cancelled) break;
    if (taken.head && (taken.status < 200 || taken.status > 299)) {
      result = base::Error(fmt::format("jovix event stream HTTP {}", taken.status));
      break;
    }
    if (!taken.body.empty()) {
      std::vector<SseMessage> messages;
      splitter.feed(taken.body, messages);
      for (auto& m : messages) {
        auto event = jovix_parse_event(m.data);
        if (!event.ok()) {
          base::diag_as(kJovixLog, "ignoring malformed SSE payload: " + event.error().message());
          // Never handled, so never resent for ever: its stream id is
          // acknowledged.
          if (!m.id.empty()) co_await ack(ep, m.id);
          continue;
        }
        // Awaited one by one, which keeps the events in order. Meanwhile the client goes on
        // filling the feed, up to kStreamBacklog.
        co_await im_bridge_handle_event(std::move(event).value(), ep);
      }
      // Drains again without waiting: more text or the end may have arrived during the handling,
      // and the end is given out only once the body is empty.
      continue;
    }
    if (taken.end) {
      const base::http::Outcome& end = *taken.end;
      // No head means that the connection never got as far as a reply, so the error names the
      // address instead of a read failure.
      if (!taken.head) {
        result = unreachable(state->head_late ? std::string("timed out") : end.detail);
      } else if (taken.overflow) {
        result = base::Error("the events came faster than they were handled").context("jovix event stream read error");
      } else if (!end.ok()) {
        result = base::Error(end.detail).context("jovix event stream read error");
      }
      break;
    }
    // A signal sent between the drain and this wait stays in the channel, so the change is not
    // missed.
    co_await feed->wake.async_receive(asio::as_tuple(asio::use_awaitable));
  }
  head_limit.cancel();
  // Tells the watcher to leave at its next change. Clearing `stop` lets go of the client copy held
  // there and leaves nothing for a late timer to call.
  state->ended = true;
  state->stop = nullptr;
  // Needed where the loop broke off with the request still open, as after a refused status.
  client.cancel(id);
  co_return result;
}

void im_bridge_start() {
  static std::once_flag once;
  // Repeated calls do nothing, so there is one event loop per process. The reply side gets the
  // same strand as the loop.
  std::call_once(once, [] {
    auto strand = asio::make_strand(base::agent_runtime().executor());
    im_bridge_start_replies(strand);
    asio::co_spawn(strand, event_loop(), asio::detached);
  });
}

}  // namespace mirvane::core::im
