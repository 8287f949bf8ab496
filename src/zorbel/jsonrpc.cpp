/*
 * Cuts an agent's output into line frames and pairs the JSON-RPC answers among them with the
 * requests that wait. `request` registers a reply slot under a fresh id, writes its line through
 * `write_message` and waits on the slot; whoever reads the agent's output passes messages to
 * `route_response`, which fills it. Copies of a peer share one state: `mu` guards the pending map
 * and the end-of-output flag, the `writer` lock keeps lines whole. Some reader has to run while a
 * request waits, or its answer is never delivered.
 */
#include "zorbel/jsonrpc.h"

#include "base/diag.h"
#include "platform/process.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <variant>

namespace zorbel {

using mirvane::base::make_error;

// ---------------------------------------------------------------- frames

FrameReader::FrameReader(asio::posix::stream_descriptor stream)
    : stream_(std::move(stream)), buf_(kAgentReadBuffer) {}

// Bytes between `pos_` and `len_` are left over from the last read and belong to the next frames,
// so one read can serve several calls. Only one call may run at a time, since the buffer has no
// lock.
asio::awaitable<Result<std::optional<std::string>>> FrameReader::next(std::size_t limit) {
  std::string frame;
  bool oversize = false;
  for (;;) {
    if (pos_ == len_) {
      auto [ec, n] = co_await stream_.async_read_some(
          asio::buffer(buf_.data(), buf_.size()), asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::eof || (!ec && n == 0)) {
        // An oversized last line has left `frame` empty, so the stream then ends without returning
        // it.
        if (!frame.empty()) co_return std::optional<std::string>(std::move(frame));
        co_return std::optional<std::string>();
      }
      if (ec) co_return Error(ec.message());
      pos_ = 0;
      len_ = n;
    }
    const char* start = buf_.data() + pos_;
    std::size_t avail = len_ - pos_;
    const void* nl = std::memchr(start, '\n', avail);
    if (!nl) {
      if (!oversize) {
        // The limit is tested when the buffer runs out before a line feed. With limit 5, a first
        // read of 65536 bytes without one gives 0 + 65536 > 5, and the rest of that line is
        // skipped.
        if (frame.size() + avail > limit) {
          oversize = true;
          // The swap frees the memory at once; `clear` would keep up to the whole limit allocated
          // while the line is skipped.
          std::string().swap(frame);
        } else {
          frame.append(start, avail);
        }
      }
      pos_ = len_;
      continue;
    }
    std::size_t chunk = static_cast<const char*>(nl) - start;
    if (!oversize) frame.append(start, chunk);
    // Steps over the line feed too, which is not part of the frame.
    pos_ += chunk + 1;
    if (!oversize) co_return std::optional<std::string>(std::move(frame));
    mirvane::base::diag_as(zorbel_brand().display_name,
                           fmt::format("dropped an agent frame larger than {} bytes", limit));
    oversize = false;
    frame.clear();
  }
}

// --------------------------------------------------------------- channel

namespace {
using Reply = std::variant<Value, std::string>;  // result, or error text
using ReplyChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Reply)>;
}  // namespace

// One waiting request's reply slot. Closing the channel without a value is
// "dropped without an answer".
struct JsonRpcPeer::Slot {
  // Room for one reply lets `put` succeed before the requester has begun to receive, so an early
  // answer is kept.
  explicit Slot(asio::any_io_executor ex) : ch(std::move(ex), 1) {}
  ReplyChannel ch;
  void put(Reply r) { ch.try_send(boost::system::error_code{}, std::move(r)); }
};

JsonRpcPeer::Shared::Shared(asio::posix::stream_descriptor s, const char* l)
    : input(std::move(s)), writer(input.get_executor()), label(l) {}

JsonRpcPeer::Shared::~Shared() {
  for (auto& [id, slot] : pending) slot->ch.close();
}

JsonRpcPeer::JsonRpcPeer(asio::posix::stream_descriptor stdin_stream, const char* label)
    : shared_(std::make_shared<Shared>(std::move(stdin_stream), label)) {
  // An agent that died leaves its input pipe without a reader: the write
  // must fail, not end the daemon.
  mirvane::platform::ignore_broken_pipe_signal();
}

// Takes its own copy of `shared_`, so the pipe and the lock outlive a peer that is destroyed while
// the write is suspended.
asio::awaitable<Status> JsonRpcPeer::write_message(const Value& message) const {
  std::string line = json_compact(message);
  line.push_back('\n');
  auto shared = shared_;
  // Held until the whole line is out: `async_write` may need several partial writes, and another
  // message between them would break both lines.
  auto guard = co_await shared->writer.lock();
  auto [ec, n] = co_await asio::async_write(shared->input, asio::buffer(line),
                                            asio::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) co_return Error(ec.message());
  co_return Status();
}

asio::awaitable<Result<Value>> JsonRpcPeer::request(
    std::string method, Value params, std::chrono::steady_clock::duration timeout) const {
  using namespace asio::experimental::awaitable_operators;
  auto shared = shared_;
  // Ids start at 1 and are never given back, even when the write fails.
  std::uint64_t id = shared->next_id.fetch_add(1);
  auto slot = std::make_shared<Slot>(co_await asio::this_coro::executor);
  {
    // The flag is read and the slot added under one lock. Otherwise `output_ended` could sweep the
    // map in between, and this request would wait out its limit. The slot must also be in place
    // before the write, because the answer may arrive before the write returns.
    std::lock_guard lock(shared->mu);
    // Nobody reads the agent's output any more: the request is written
    // (its id is used) but would only wait out its limit.
    if (shared->output_ended) slot->put(std::string("process exited"));
    else shared->pending.emplace(id, slot);
  }
  Value msg = Value::object();
  msg.set("jsonrpc", "2.0");
  msg.set("id", id);
  msg.set("method", method);
  msg.set("params", std::move(params));
  auto written = co_await write_message(msg);
  if (!written.ok()) {
    std::lock_guard lock(shared->mu);
    shared->pending.erase(id);
    co_return std::move(written).error();
  }
  auto now = std::chrono::steady_clock::now();
  // Adding a huge timeout to `now` would overflow the clock, so `duration::max()` means waiting
  // without a timer.
  bool bounded = timeout < std::chrono::steady_clock::time_point::max() - now;
  std::optional<std::tuple<boost::system::error_code, Reply>> got;
  if (bounded) {
    asio::steady_timer timer(co_await asio::this_coro::executor, now + timeout);
    // The first to finish cancels the other; index 0 is the channel, and a timer that wins leaves
    // `got` empty.
    auto r = co_await (slot->ch.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                       timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (r.index() == 0) got = std::move(std::get<0>(r));
  } else {
    got = co_await slot->ch.async_receive(asio::as_tuple(asio::use_awaitable));
  }
  if (!got) {
    {
      std::lock_guard lock(shared->mu);
      // An answer that comes after this finds no entry, and `route_response` drops it.
      shared->pending.erase(id);
    }
    // The cast cuts off fractions, so a 200 ms limit reads "0s".
    co_return make_error("{} did not acknowledge {} within {}s", shared->label, method,
                         std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
  }
  auto& [ec, reply] = *got;
  if (ec) co_return make_error("{} {}: process exited", shared->label, method);
  if (auto* text = std::get_if<std::string>(&reply))
    co_return make_error("{} {}: {}", shared->label, method, *text);
  co_return std::get<Value>(std::move(reply));
}

asio::awaitable<Status> JsonRpcPeer::reply_error(const Value& id, std::int64_t code,
                                                 std::string message) const {
  Value msg = Value::object();
  msg.set("jsonrpc", "2.0");
  msg.set("id", id);
  Value err = Value::object();
  err.set("code", code);
  err.set("message", std::move(message));
  msg.set("error", std::move(err));
  co_return co_await write_message(msg);
}

asio::awaitable<Status> JsonRpcPeer::reply_result(const Value& id, Value result) const {
  Value msg = Value::object();
  msg.set("jsonrpc", "2.0");
  msg.set("id", id);
  msg.set("result", std::move(result));
  co_return co_await write_message(msg);
}

asio::awaitable<Status> JsonRpcPeer::notify(std::string method, Value params) const {
  Value msg = Value::object();
  msg.set("jsonrpc", "2.0");
  msg.set("method", std::move(method));
  msg.set("params", std::move(params));
  co_return co_await write_message(msg);
}

bool JsonRpcPeer::route_response(const Value& message) const {
  // The `method` test matters because the agent numbers its own requests: its request with id 1
  // must not answer ours.
  if (!message.is_object() || message.find("method") || !message.find("id")) return false;
  const Value& id = *message.find("id");
  // Request ids are non-negative integers, held as the unsigned kind.
  if (!id.is_u64()) return true;
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(shared_->mu);
    auto it = shared_->pending.find(id.as_u64());
    if (it == shared_->pending.end()) return true;
    // Taking the slot out of the map means each request gets at most one answer; a second one with
    // the same id is dropped.
    slot = std::move(it->second);
    shared_->pending.erase(it);
  }
  const Value* err = message.find("error");
  // An explicit `"error": null` counts as success, and a missing `result` then yields null.
  if (err && !err->is_null()) {
    const std::string* text = json_str(*err, "message");
    slot->put(text ? *text : std::string("rpc error"));
  } else {
    const Value* res = message.find("result");
    slot->put(res ? *res : Value());
  }

  return true;
}

void JsonRpcPeer::fail_pending() const {
  std::unordered_map<std::uint64_t, std::shared_ptr<Slot>> taken;
  {
    std::lock_guard lock(shared_->mu);
    // Emptying the map under the lock lets the slots be filled outside it. The flag stays as it
    // was, so later requests still wait for answers.
    taken.swap(shared_->pending);
  }
  for (auto& [id, slot] : taken) slot->put(std::string("process exited"));
}

void JsonRpcPeer::output_ended() const {
  {
    std::lock_guard lock(shared_->mu);
    // Set before the sweep: a request that locks earlier is in the map and gets swept, one that
    // locks later sees the flag.
    shared_->output_ended = true;
  }
  fail_pending();
}

std::size_t JsonRpcPeer::pending_count() const {
  std::lock_guard lock(shared_->mu);
  return shared_->pending.size();
}

// Answers are routed only while a caller awaits this function, so it has to be called again for as
// long as requests are waiting. At the end of the stream it does not fail them; that takes a call
// to `output_ended`.
asio::awaitable<std::optional<Value>> next_agent_message(FrameReader& reader, const JsonRpcPeer& peer) {
  for (;;) {
    auto frame = co_await reader.next();
    if (!frame.ok() || !frame->has_value()) co_return std::nullopt;
    auto msg = agent_json_parse(**frame);
    if (msg && !peer.route_response(*msg)) co_return msg;
  }
}

// Both arguments are taken by value so that the coroutine owns them; the peer copy keeps the
// shared state, and with it the agent's input, open until the loop ends.
asio::awaitable<void> jsonrpc_response_loop(FrameReader reader, JsonRpcPeer peer) {
  for (;;) {
    auto frame = co_await reader.next();
    if (!frame.ok() || !frame->has_value()) break;
    if (auto msg = agent_json_parse(**frame)) peer.route_response(*msg);
  }
  // A crashed agent answers nothing more: its callers learn it now rather
  // than at the end of their time limits.
  peer.output_ended();
}

}  // namespace zorbel
