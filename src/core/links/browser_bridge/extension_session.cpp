/*
 * Serves one extension connection from its token line to its end. The session coroutine reads
 * lines and acts on them: a hello registers the connection as current, a result answers a waiting
 * call, and a stopped note marks a session. Everything outgoing passes through a BridgeQueue to a
 * separately spawned writer, so the session itself never writes to the socket. Once the writer is
 * started, each return goes through end_session, which withdraws the registration and closes the
 * queue; without that close the writer would wait on its bell for good.
 */
#include "core/links/browser_bridge/extension_session.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/browser_bridge/bridge_line.h"
#include "core/links/control_socket/control_protocol.h"
#include "core/links/policy/policy.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

using Line = base::Result<std::optional<std::string>>;

// Lines of the connection, through one buffer that grows up to the cap in
// force: none at the end of the stream; a line that is not UTF-8 or
// outgrows the cap is an error.
class LineReader {
 public:
  LineReader(std::shared_ptr<tcp::socket> sock, size_t cap) : sock_(std::move(sock)), cap_(cap) {}

  // Lines after the token may be as long as kBridgeLineMax.
  void raise_cap() { cap_ = kBridgeLineMax; }

  asio::awaitable<Line> next() {
    boost::system::error_code ec;
    // The dynamic buffer is made anew for each read, so a raised cap counts from the next line on.
    // Bytes left over from the previous read are searched before the socket is read again.
    const size_t n = co_await asio::async_read_until(*sock_, asio::dynamic_buffer(buf_, cap_), '\n',
                                                     asio::redirect_error(asio::use_awaitable, ec));
    std::string line;
    if (ec == asio::error::eof) {
      // Bytes left without a line feed at the end of the stream count as a last line; the call
      // after that finds the buffer empty and reports the end.
      if (buf_.empty()) co_return std::optional<std::string>();
      line = std::exchange(buf_, std::string());
    } else if (ec == asio::error::not_found) {
      co_return base::make_error("browser bridge line exceeds {} bytes", cap_);
    } else if (ec) {
      co_return base::Error(ec.message());
    } else {
      // n counts up to and including the line feed, while the buffer may hold more. With "ab\ncd"
      // n is 3: the line is "ab\n" and "cd" stays for the next call.
      line.assign(buf_, 0, n);
      buf_.erase(0, n);
    }
    if (!base::is_valid_utf8(line)) co_return base::Error("stream did not contain valid UTF-8");
    co_return std::optional<std::string>(std::move(line));
  }

 private:
  std::shared_ptr<tcp::socket> sock_;
  size_t cap_;
  std::string buf_;
};

std::string compact(const codec::Value& v) {
  auto text = codec::to_json(v);
  return text.ok() ? std::move(text).value() : std::string("null");
}

uint64_t wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number.
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

const std::string* text_at(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

ExtensionError failed(std::string message) {
  ExtensionError e;
  e.code = "failed";
  e.message = std::move(message);
  return e;
}

void take_result(BridgeState& state, const std::string& id, ExtensionReply reply) {
  std::optional<base::OneShotSender<ExtensionReply>> slot;
  {
    std::lock_guard lock(state.mu);
    auto it = state.pending.find(id);
    // An id with no entry is ignored: its call may have timed out, been dropped or been answered
    // already.
    if (it == state.pending.end()) return;
    slot.emplace(std::move(it->second));
    state.pending.erase(it);
  }
  (void)slot->send(std::move(reply));
}

std::string welcome_line() {
  codec::Value blocked = codec::Value::array();
  // As origins, so the extension refuses a hand-written bare host too.
  for (auto& site : automation_blocked_origins(automation_policy_load()))
    blocked.push_back(codec::Value(std::move(site)));
  codec::Value welcome = codec::Value::object();
  welcome.set("type", codec::Value("welcome"));
  welcome.set("protocol", codec::Value(uint64_t{1}));
  welcome.set("blocked_origins", std::move(blocked));
  // The extension receives this as one line, so the text must hold no line feed of its own; the
  // writer adds the one that ends it.
  return compact(welcome);
}

// Withdraws the connection's registration unless another has registered
// since, failing the calls that still wait; then stops the writer.
void end_session(BridgeState& state, std::optional<uint64_t> registered, BridgeQueue& queue, bool drain) {
  // Empty when no hello was accepted: then there is nothing to withdraw and just the queue is
  // closed.
  if (registered) {
    std::lock_guard lock(state.mu);
    // The number tells this registration from a later one. If this connection registered as 4 and
    // another has since become 5, the current entry and the pending calls are left alone.
    if (state.current && state.current->connection_number == *registered) {
      state.current.reset();
      // Emptied under the same lock that clears current, so a new call either is in this batch or
      // sees no connection.
      auto pending = std::exchange(state.pending, {});
      for (auto& [id, slot] : pending) (void)slot.send(ExtensionReply(failed("browser extension disconnected")));
    }
  }
  queue.close(drain);
}

}  // namespace

asio::awaitable<void> bridge_writer_task(std::shared_ptr<tcp::socket> connection,
                                         std::shared_ptr<BridgeQueue> queue) {
  for (;;) {
    bool closed = false;
    std::deque<std::string> items = queue->take(closed);
    bool failed_write = false;
    // Written one after another, each awaited before the next, so lines never interleave on the
    // socket.
    for (auto& text : items) {
      text.push_back('\n');
      boost::system::error_code ec;
      co_await asio::async_write(*connection, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        failed_write = true;
        break;
      }
    }
    if (failed_write) {
      // Closing drops what is still queued and makes later pushes fail, so new calls end at once
      // instead of waiting for their limit.
      queue->close();
      break;
    }
    // Checked after the batch is written, which is what lets a draining close send its last texts.
    if (closed) break;
    // Waits only after an empty batch, since texts may have come during the writes. A ring between
    // take and this wait stays in the bell and ends the wait at once; a leftover ring costs one
    // empty turn.
    if (items.empty()) co_await queue->bell().async_receive(asio::as_tuple(asio::use_awaitable));
  }
  boost::system::error_code ignored;
  connection->shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<base::Status> browser_extension_session(tcp::socket connection,
                                                        std::shared_ptr<base::net::Ticket> ticket,
                                                        std::shared_ptr<BridgeState> state, std::string token) {
  auto sock = std::make_shared<tcp::socket>(std::move(connection));
  LineReader lines(sock, ticket->limits().preauth_bytes);
  auto first = co_await lines.next();
  if (!first.ok()) co_return std::move(first).error();
  // A peer that closes without sending a byte is a normal end, not an error.
  if (!first.value()) co_return base::ok_status();
  {
    // The line still carries its line feed, and perhaps a carriage return, so it is trimmed before
    // parsing.
    auto parsed = codec::parse_value(base::trim_unicode_space(**first));
    if (!parsed.ok()) co_return std::move(parsed).error();
    // A line that is no object, has no token or has one that is not text gets the same error as a
    // wrong token.
    const std::string* given = parsed->is_object() ? text_at(*parsed, "token") : nullptr;
    if (!given || !control_token_equal(*given, token)) co_return base::Error("invalid browser bridge token");
  }
  token.clear();
  if (!ticket->authenticated()) co_return base::Error("browser bridge connection cut");
  // Raised only once the token has matched and the ticket has accepted it; until then a line is
  // held to the small pre-auth cap.
  lines.raise_cap();
  auto queue = std::make_shared<BridgeQueue>(sock->get_executor());
  // The writer shares ownership of the socket and the queue, so it can finish a draining close
  // after this coroutine has returned.
  asio::co_spawn(sock->get_executor(), bridge_writer_task(sock, queue), asio::detached);
  std::optional<uint64_t> registered;
  for (;;) {
    auto line = co_await lines.next();
    if (!line.ok()) {
      // A broken connection withdraws like a closed one: calls must not
      // wait on a queue nobody reads.
      end_session(*state, registered, *queue, false);
      co_return std::move(line).error();
    }
    if (!line.value()) break;
    BridgeLine read = bridge_line_read(**line);
    if (read.kind == BridgeLine::Kind::result) {
      take_result(*state, read.id, std::move(*read.reply));
    } else if (read.kind == BridgeLine::Kind::hello) {
      ExtensionInfo info = std::move(read.hello);
      (void)queue->push(welcome_line());
      if (info.protocol != 1) {
        // The welcome still goes out, so the extension learns the protocol
        // this side speaks.
        end_session(*state, registered, *queue, true);
        co_return base::ok_status();
      }
      info.connected_at_ms = wall_ms();
      ExtensionConnection conn;
      conn.info = std::move(info);
      conn.queue = queue;
      std::lock_guard lock(state->mu);
      // Numbered under the lock, so no two registrations share a number. A second hello on this
      // connection registers it again, and registered follows the newer number.
      conn.connection_number = state->next_connection_number++;
      registered = conn.connection_number;
      state->current = std::move(conn);
    } else if (read.kind == BridgeLine::Kind::stopped) {
      std::lock_guard lock(state->mu);
      state->stopped_sessions.insert(std::move(read.session));
    }
  }
  // Nothing is drained here: the peer has closed its sending side, so no result could come back
  // for a call still queued.
  end_session(*state, registered, *queue, false);
  co_return base::ok_status();
}

}  // namespace mirvane::core
