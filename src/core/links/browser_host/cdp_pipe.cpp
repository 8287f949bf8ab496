#include "core/links/browser_host/cdp_pipe.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/net/asio_names.h"
#include "platform/process.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <array>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace mirvane::core {

namespace codec = base::codec;
using namespace asio::experimental::awaitable_operators;

namespace {

// A screenshot of a 2560x1600 page arrives as one base64 message.
constexpr std::size_t kMessageLimit = 64u * 1024 * 1024;
constexpr std::size_t kOutgoingQueue = 256;
// Messages a session has not read yet; a session that falls this far
// behind is ended rather than holding up every other page.
constexpr std::size_t kSessionQueue = 4096;
constexpr auto kAttachLimit = std::chrono::seconds(10);

using Messages = asio::experimental::concurrent_channel<void(boost::system::error_code, codec::Value)>;
using Outgoing = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

const std::string* string_member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? &m->as_string() : nullptr;
}

void end_messages(Messages& m) {
  m.cancel();
  m.close();
}

}  // namespace

struct CdpSession::Inbox {
  explicit Inbox(const asio::any_io_executor& ex) : messages(ex, kSessionQueue) {}
  Messages messages;
};

struct CdpPipe::State : std::enable_shared_from_this<State> {
  State(const asio::any_io_executor& ex, int to, int from)
      : strand(asio::make_strand(ex)), to_browser(strand, to), from_browser(strand, from), outgoing(strand, kOutgoingQueue) {}

  struct Call {
    std::shared_ptr<Messages> reply;
    // Set for Target.attachToTarget: the session's inbox, registered when
    // the reply is handled, before any later message of the browser.
    std::shared_ptr<CdpSession::Inbox> session;
  };

  asio::strand<asio::any_io_executor> strand;
  asio::posix::stream_descriptor to_browser;
  asio::posix::stream_descriptor from_browser;
  Outgoing outgoing;

  mutable std::mutex mu;  // guards what follows; never held across a wait
  bool open = true;
  uint64_t next_id = 1;
  std::map<uint64_t, Call> calls;
  std::map<std::string, std::shared_ptr<CdpSession::Inbox>> sessions;
  // The browser's own events, once someone reads them.
  std::shared_ptr<CdpSession::Inbox> browser_events;

  uint64_t take_id() {
    std::lock_guard lock(mu);
    return next_id++;
  }

  bool is_open() const {
    std::lock_guard lock(mu);
    return open;
  }

  // Queues one message for the writer; false when the connection ended.
  asio::awaitable<bool> send(std::string text) {
    boost::system::error_code none;
    auto [ec] = co_await outgoing.async_send(none, std::move(text), asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }

  void forget_session(const std::string& id) {
    std::shared_ptr<CdpSession::Inbox> inbox;
    {
      std::lock_guard lock(mu);
      auto it = sessions.find(id);
      if (it == sessions.end()) return;
      inbox = std::move(it->second);
      sessions.erase(it);
    }
    end_messages(inbox->messages);
  }

  void shut() {
    std::map<uint64_t, Call> waiting;
    std::map<std::string, std::shared_ptr<CdpSession::Inbox>> pages;
    std::shared_ptr<CdpSession::Inbox> events;
    {
      std::lock_guard lock(mu);
      if (!open) return;
      open = false;
      waiting.swap(calls);
      pages.swap(sessions);
      events = browser_events;
    }
    for (auto& [id, call] : waiting) end_messages(*call.reply);
    for (auto& [id, inbox] : pages) end_messages(inbox->messages);
    if (events) end_messages(events->messages);
    outgoing.cancel();
    outgoing.close();
    asio::post(strand, [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->to_browser.close(ignored);
      self->from_browser.close(ignored);
    });
  }

  void dispatch(std::string_view text) {
    auto parsed = codec::parse(text);
    if (!parsed.ok() || !parsed->is_object()) return;
    codec::Value msg = std::move(*parsed);
    boost::system::error_code none;
    if (const std::string* sid = string_member(msg, "sessionId")) {
      std::shared_ptr<CdpSession::Inbox> inbox;
      {
        std::lock_guard lock(mu);
        if (auto it = sessions.find(*sid); it != sessions.end()) inbox = it->second;
      }
      if (inbox && !inbox->messages.try_send(none, std::move(msg))) forget_session(*sid);
      return;
    }
    if (const codec::Value* id = msg.find("id"); id && id->is_u64()) {
      Call call;
      {
        std::lock_guard lock(mu);
        auto it = calls.find(id->as_u64());
        if (it == calls.end()) return;
        call = std::move(it->second);
        calls.erase(it);
        if (call.session) {
          const codec::Value* result = msg.find("result");
          const std::string* sid = result ? string_member(*result, "sessionId") : nullptr;
          if (sid) sessions[*sid] = call.session;
        }
      }
      (void)call.reply->try_send(none, std::move(msg));
      return;
    }
    const std::string* method = string_member(msg, "method");
    if (!method) return;
    if (*method == "Target.detachedFromTarget") {
      const codec::Value* params = msg.find("params");
      if (const std::string* sid = params ? string_member(*params, "sessionId") : nullptr) forget_session(*sid);
    }
    std::shared_ptr<CdpSession::Inbox> events;
    {
      std::lock_guard lock(mu);
      events = browser_events;
    }
    // An event that cannot be kept is not silently lost: a reader may hold
    // the browser's requests on it.
    if (events && !events->messages.try_send(none, std::move(msg))) shut();
  }

  asio::awaitable<void> write_loop() {
    auto self = shared_from_this();
    for (;;) {
      auto [ec, text] = co_await outgoing.async_receive(asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      text.push_back('\0');
      auto [wec, n] = co_await asio::async_write(to_browser, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (wec) break;
    }
    shut();
  }

  asio::awaitable<void> read_loop() {
    auto self = shared_from_this();
    std::string pending;
    std::array<char, 65536> chunk;
    for (;;) {
      auto [ec, n] = co_await from_browser.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      std::size_t scanned = pending.size();
      pending.append(chunk.data(), n);
      std::size_t start = 0;
      for (std::size_t nul; (nul = pending.find('\0', scanned)) != std::string::npos; scanned = start) {
        dispatch(std::string_view(pending).substr(start, nul - start));
        start = nul + 1;
      }
      pending.erase(0, start);
      // A message beyond any the browser sends: the framing is lost.
      if (pending.size() > kMessageLimit) break;
    }
    shut();
  }

  asio::awaitable<base::Result<codec::Value>> call(std::string method, codec::Value params,
                                                   std::chrono::milliseconds limit,
                                                   std::shared_ptr<CdpSession::Inbox> session = nullptr) {
    const base::Error ended("the browser's DevTools connection ended");
    auto ex = co_await asio::this_coro::executor;
    auto reply = std::make_shared<Messages>(ex, 1);
    uint64_t id;
    {
      std::lock_guard lock(mu);
      if (!open) co_return ended;
      id = next_id++;
      calls[id] = Call{reply, std::move(session)};
    }
    auto text = cdp_command_text(id, method, params);
    if (!text.ok()) {
      std::lock_guard lock(mu);
      calls.erase(id);
      co_return std::move(text).error();
    }
    if (!co_await send(std::move(*text))) co_return ended;
    asio::steady_timer timer(ex, limit);
    auto raced = co_await (reply->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (raced.index() == 1) {
      std::lock_guard lock(mu);
      calls.erase(id);
      co_return base::Error(fmt::format("timed out waiting for CDP {}", method));
    }
    auto [ec, msg] = std::move(std::get<0>(raced));
    if (ec) co_return ended;
    co_return cdp_reply_result(method, msg);
  }
};

base::Result<std::string> cdp_command_text(uint64_t id, std::string_view method, const codec::Value& params,
                                           std::string_view session_id) {
  codec::TextWriter w;
  w.begin_object();
  w.key("id");
  w.u64(id);
  w.key("method");
  w.string(method);
  w.key("params");
  w.value(params);
  if (!session_id.empty()) {
    w.key("sessionId");
    w.string(session_id);
  }
  w.end_object();
  if (w.error()) return base::Error(*w.error());
  return w.take();
}

base::Result<codec::Value> cdp_reply_result(std::string_view method, const codec::Value& reply) {
  if (const codec::Value* error = reply.find("error")) {
    std::string detail;
    if (const std::string* message = string_member(*error, "message")) {
      detail = *message;
    } else {
      codec::TextWriter ew;
      ew.value(*error);
      detail = ew.take();
    }
    return base::Error(fmt::format("CDP {} error: {}", method, detail));
  }
  const codec::Value* result = reply.find("result");
  return result ? *result : codec::Value();
}

CdpPipe::CdpPipe(std::shared_ptr<State> state) : state_(std::move(state)) {}

CdpPipe::~CdpPipe() { close(); }

std::shared_ptr<CdpPipe> CdpPipe::start(const asio::any_io_executor& ex, int to_browser, int from_browser) {
  platform::ignore_broken_pipe_signal();
  auto state = std::make_shared<State>(ex, to_browser, from_browser);
  asio::co_spawn(state->strand, state->write_loop(), asio::detached);
  asio::co_spawn(state->strand, state->read_loop(), asio::detached);
  return std::shared_ptr<CdpPipe>(new CdpPipe(std::move(state)));
}

asio::awaitable<base::Result<codec::Value>> CdpPipe::call(std::string method, codec::Value params,
                                                          std::chrono::milliseconds limit) {
  auto state = state_;
  auto r = co_await state->call(std::move(method), std::move(params), limit);
  co_return r;
}

asio::awaitable<bool> CdpPipe::post(std::string method, codec::Value params) {
  auto state = state_;
  auto text = cdp_command_text(state->take_id(), method, params);
  if (!text.ok() || !state->is_open()) co_return false;
  co_return co_await state->send(std::move(*text));
}

void CdpPipe::keep_browser_events() {
  std::lock_guard lock(state_->mu);
  if (!state_->browser_events) state_->browser_events = std::make_shared<CdpSession::Inbox>(state_->strand);
  if (!state_->open) end_messages(state_->browser_events->messages);
}

asio::awaitable<base::Result<codec::Value>> CdpPipe::next_browser_event() {
  std::shared_ptr<CdpSession::Inbox> events;
  {
    std::lock_guard lock(state_->mu);
    events = state_->browser_events;
  }
  if (!events) co_return base::Error("the browser's events are not kept");
  auto [ec, msg] = co_await events->messages.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return base::Error("the browser's DevTools connection ended");
  co_return std::move(msg);
}

bool CdpPipe::is_open() const { return state_->is_open(); }

void CdpPipe::close() { state_->shut(); }

CdpSession::CdpSession(std::shared_ptr<CdpPipe::State> state, std::string session_id, std::shared_ptr<Inbox> inbox)
    : state_(std::move(state)), session_id_(std::move(session_id)), inbox_(std::move(inbox)) {}

CdpSession::CdpSession(CdpSession&&) noexcept = default;
CdpSession& CdpSession::operator=(CdpSession&&) noexcept = default;

CdpSession::~CdpSession() {
  if (!state_) return;
  state_->forget_session(session_id_);
  // The page stays open; only this session lets go of it. Nobody waits
  // for the answer.
  codec::Value params = codec::Value::object();
  params.set("sessionId", codec::Value(session_id_));
  auto text = cdp_command_text(state_->take_id(), "Target.detachFromTarget", params);
  if (text.ok()) (void)state_->outgoing.try_send(boost::system::error_code(), std::move(*text));
}

asio::awaitable<base::Result<CdpSession>> CdpSession::attach(std::shared_ptr<CdpPipe> browser, std::string target_id) {
  auto state = browser->state_;
  auto inbox = std::make_shared<Inbox>(co_await asio::this_coro::executor);
  codec::Value params = codec::Value::object();
  params.set("targetId", codec::Value(std::move(target_id)));
  params.set("flatten", codec::Value(true));
  auto attached = co_await state->call("Target.attachToTarget", std::move(params),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(kAttachLimit), inbox);
  if (!attached.ok()) {
    if (attached.error().message().starts_with("timed out"))
      co_return base::Error("timed out connecting to Chromium CDP");
    co_return std::move(attached).error();
  }
  const std::string* sid = string_member(*attached, "sessionId");
  if (!sid) co_return base::Error("CDP Target.attachToTarget returned no session");
  co_return CdpSession(std::move(state), *sid, std::move(inbox));
}

asio::awaitable<base::Result<uint64_t>> CdpSession::post(std::string_view method, const codec::Value& params) {
  const uint64_t id = state_->take_id();
  auto text = cdp_command_text(id, method, params, session_id_);
  if (!text.ok()) co_return std::move(text).error();
  if (!co_await state_->send(std::move(*text))) co_return base::Error("the browser's DevTools connection ended");
  co_return id;
}

asio::awaitable<base::Result<codec::Value>> CdpSession::next() {
  auto [ec, msg] = co_await inbox_->messages.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return base::Error("the page's DevTools session ended");
  co_return std::move(msg);
}

asio::awaitable<base::Result<codec::Value>> CdpSession::call(const std::string& method, const codec::Value& params,
                                                             std::chrono::milliseconds limit) {
  auto id = co_await post(method, params);
  if (!id.ok()) co_return std::move(id).error();
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  for (;;) {
    auto raced = co_await (inbox_->messages.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (raced.index() == 1) co_return base::Error(fmt::format("timed out waiting for CDP {}", method));
    auto [ec, msg] = std::move(std::get<0>(raced));
    if (ec) co_return base::Error(fmt::format("CDP connection closed while waiting for {}", method));
    const codec::Value* rid = msg.find("id");
    if (!rid || !rid->is_u64() || rid->as_u64() != *id) continue;
    co_return cdp_reply_result(method, msg);
  }
}

void CdpSession::stop() {
  if (state_) state_->forget_session(session_id_);
  if (inbox_) end_messages(inbox_->messages);
}

}  // namespace mirvane::core
