/*
 * Connects a terminal view to the "mirvane.pty" service of a device over a WebSocket. The backend
 * object and a coroutine on the agent runtime share an AttachIo: the backend queues keys and sizes
 * there, and the coroutine opens connections, feeds output to the terminal and sends notices.
 * Binary messages carry terminal data, text messages carry JSON control records. A one-off shell
 * lives as long as its single connection, while a session is attached again after a lost one.
 * Setting `closing` under the mutex is how the destructor tells the coroutine to stop.
 */
#include "desktop/terminal/pty_attach.h"

#include "base/codec/codec.h"
#include "base/runtime.h"
#include "core/links/zorbel_bridge/local_service.h"
#include "core/model/i18n/i18n.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>

namespace mirvane::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace codec = base::codec;

namespace {

constexpr auto kOpenLimit = std::chrono::seconds(20);
constexpr auto kFirstSizeWait = std::chrono::milliseconds(150);
constexpr auto kOneOffFirstSizeWait = std::chrono::milliseconds(120);
// The wait doubles from here up to the longest: 400, 800, 1600, 3200, then 5000 ms, as 6400 is cut
// to the limit.
constexpr auto kFirstBackoff = std::chrono::milliseconds(400);
constexpr auto kLongestBackoff = std::chrono::milliseconds(5000);
constexpr auto kPollStep = std::chrono::milliseconds(5);
// Output that has already arrived is applied together up to this size.
constexpr size_t kBatchBytes = 64 * 1024;

// One attached connection and what waits to be written on it; its writer
// runs on the link's strand.
struct Conn {
  std::shared_ptr<core::ServiceLink> link;
  // Guarded by AttachIo::mu, although it is a member of Conn. Text entries are control messages,
  // the others are keys.
  std::deque<std::pair<bool, std::string>> outbox;  // (text, data)
  // True from the moment a writer is decided on until it returns. It keeps writes to one at a
  // time, as Beast allows no second write while one is pending.
  bool writing = false;
};

// What the backend and the session's task share, under `mu`.
struct AttachIo {
  std::mutex mu;
  std::shared_ptr<Conn> conn;  // none while connecting or waiting
  // Keys typed before the first attach, sent once it is had.
  std::vector<std::string> early;
  uint16_t cols = 80, rows = 24;  // the size the view asks for
  bool sized = false;             // the view has told its size
  // Decides what happens to keys typed without a connection: kept in `early` before the first
  // attach, dropped after it.
  bool attached_once = false;
  bool closing = false;  // the view is gone
};

std::string to_text(const codec::Value& v) {
  auto text = codec::to_json(v);
  return text.ok() ? std::move(text).value() : std::string();
}

// For 120 by 40 this gives {"resize":{"cols":120,"rows":40}}.
std::string resize_text(uint16_t cols, uint16_t rows) {
  codec::Value size = codec::Value::object();
  size.set("cols", codec::Value(uint64_t{cols}));
  size.set("rows", codec::Value(uint64_t{rows}));
  codec::Value v = codec::Value::object();
  v.set("resize", std::move(size));
  return to_text(v);
}

// Closes the socket without a WebSocket closing handshake. Pending reads and writes then finish
// with an error, which is how the loops waiting on them end.
void close_socket(const std::shared_ptr<core::ServiceLink>& link) {
  boost::system::error_code ignored;
  beast::get_lowest_layer(link->ws).socket().close(ignored);
}

// Sends the outbox in order until it is empty. The lock is released before each wait, and `next`
// stays in the coroutine's frame so that its bytes live until the write is done.
asio::awaitable<void> write_queued(std::shared_ptr<AttachIo> io, std::shared_ptr<Conn> conn) {
  auto& ws = conn->link->ws;
  for (;;) {
    std::pair<bool, std::string> next;
    {
      std::lock_guard lock(io->mu);
      // Finding the outbox empty and clearing `writing` happen under one lock. A key queued right
      // after sees no writer, and its kick starts a new one; with two separate steps it could be
      // left lying.
      if (conn->outbox.empty() || io->closing) {
        conn->writing = false;
        co_return;
      }
      next = std::move(conn->outbox.front());
      conn->outbox.pop_front();
    }
    // The frame type belongs to the stream, so it is set again for each message.
    ws.text(next.first);
    auto [ec, n] = co_await ws.async_write(asio::buffer(next.second), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      {
        std::lock_guard lock(io->mu);
        conn->writing = false;
        // The rest is discarded, since this connection can no longer carry it and it is not moved
        // to the next one.
        conn->outbox.clear();
      }
      // The reader sees the end and the session goes on from there.
      close_socket(conn->link);
      co_return;
    }
  }
}

// On the connection's strand: starts its writer when it does not run.
void kick(const std::shared_ptr<AttachIo>& io, const std::shared_ptr<Conn>& conn) {
  {
    std::lock_guard lock(io->mu);
    if (conn->writing || conn->outbox.empty() || io->closing) return;
    // Set before the coroutine is spawned, so a second kick that arrives before the writer has run
    // does not start another.
    conn->writing = true;
  }
  asio::co_spawn(conn->link->ex, write_queued(io, conn), asio::detached);
}

// For callers on other threads, such as the view's: the stream is touched just from the link's
// executor.
void post_kick(const std::shared_ptr<AttachIo>& io, const std::shared_ptr<Conn>& conn) {
  asio::post(conn->link->ex, [io, conn] { kick(io, conn); });
}

TerminalNotice notice(TerminalNotice::Kind kind, std::string text = {}, int status = 0) {
  TerminalNotice n;
  n.kind = kind;
  n.status = status;
  n.text = std::move(text);
  return n;
}

codec::Value folder_value(const std::optional<std::filesystem::path>& folder) {
  return folder ? codec::Value(folder->string()) : codec::Value();
}

// `restart` is passed on with the session's id; run_session sets it for the first successful
// attach at most.
std::string attach_request(const PtyAttachStart& start, uint16_t cols, uint16_t rows, bool restart) {
  codec::Value p = codec::Value::object();
  p.set("id", codec::Value(start.id));
  p.set("cwd", folder_value(start.folder));
  p.set("cols", codec::Value(uint64_t{cols}));
  p.set("rows", codec::Value(uint64_t{rows}));
  p.set("restart", codec::Value(restart));
  codec::Value v = codec::Value::object();
  v.set("attach", std::move(p));
  return to_text(v);
}

// The request of a new shell: a one-off's (with its bot and, unless typed
// into a shell that stays, its command), or a session's on a service too
// old to attach.
std::string open_request(const PtyAttachStart& start, uint16_t cols, uint16_t rows) {
  codec::Value p = codec::Value::object();
  p.set("cwd", folder_value(start.folder));
  // A one-off names its bot even when there is none, as null; a session's request leaves the key
  // out.
  if (start.one_off) p.set("bot", start.bot ? codec::Value(*start.bot) : codec::Value());
  p.set("cols", codec::Value(uint64_t{cols}));
  p.set("rows", codec::Value(uint64_t{rows}));
  // A command for a shell that stays is not sent here but typed in once the shell is open.
  if (start.one_off && start.command && !start.keep_shell) p.set("command", codec::Value(*start.command));
  codec::Value v = codec::Value::object();
  v.set("open", std::move(p));
  return to_text(v);
}

// Steps of `kPollStep` until the view has told its size (or `limit`
// passed); false when the view went meanwhile.
asio::awaitable<bool> wait_first_size(const std::shared_ptr<AttachIo>& io, std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(io->mu);
      if (io->closing) co_return false;
      if (io->sized) co_return true;
    }
    // Running out of time also gives true: the shell is then opened with the size from
    // start_pty_attach, and a later one follows as a resize.
    if (std::chrono::steady_clock::now() >= until) co_return true;
    timer.expires_after(kPollStep);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// Waits `delay`; false when the view goes meanwhile.
asio::awaitable<bool> wait_backoff(const std::shared_ptr<AttachIo>& io, std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + delay;
  for (;;) {
    {
      std::lock_guard lock(io->mu);
      if (io->closing) co_return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) co_return true;
    // Slept in slices of at most 25 ms, so a closed view is noticed soon even during a 5000 ms
    // wait.
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(25)));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// One connection attempt: the link with its first reply, or the error text.
struct Opened {
  // Set when the attempt succeeded; when null, `error` holds the text to show.
  std::shared_ptr<core::ServiceLink> link;
  std::string first;
  std::string error;
};

// Sends the request and reads one reply. `start` is taken by reference, which holds because the
// awaiting caller keeps it in its own frame.
asio::awaitable<Opened> open_connection(const PtyAttachStart& start, std::string request) {
  Opened out;
  auto opened = co_await core::local_service_connect("mirvane.pty", start.device);
  if (!opened.ok()) {
    out.error = opened.error().full();
    co_return out;
  }
  auto link = std::make_shared<core::ServiceLink>(std::move(opened).value());
  co_await asio::post(link->ex, asio::use_awaitable);
  auto& ws = link->ws;
  auto& socket = beast::get_lowest_layer(ws);
  // Raises Beast's default limit of 16 MiB for one message; a larger message than this fails the
  // read.
  ws.read_message_max(64 * 1024 * 1024);
  ws.text(true);
  // One deadline for both the request and the first reply, not 20 seconds for each.
  socket.expires_after(kOpenLimit);
  // Gives the timeout and the two forms of a closed connection translated texts; other errors keep
  // the system's own message.
  auto failed = [&](const boost::system::error_code& ec) {
    if (ec == beast::error::timeout) return core::i18n_translate_owned("that device did not answer");
    if (ec == beast::websocket::error::closed || ec == asio::error::eof)
      return core::i18n_translate_owned("the connection closed");
    return ec.message();
  };
  if (auto [ec, n] = co_await ws.async_write(asio::buffer(request), asio::as_tuple(asio::use_awaitable)); ec) {
    out.error = failed(ec);
    co_return out;
  }
  beast::flat_buffer buffer;
  if (auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable)); ec) {
    out.error = failed(ec);
    co_return out;
  }
  // Has to be lifted before the relay starts: a shell may be silent for hours, and the old
  // deadline would end its reads.
  socket.expires_never();
  if (!ws.got_text()) {
    out.error = core::i18n_translate_owned("the connection closed");
    co_return out;
  }
  out.first = beast::buffers_to_string(buffer.data());
  out.link = std::move(link);
  co_return out;
}

// The first reply's refusal, if it holds one; a reply that is not JSON
// counts as an empty one.
std::optional<std::string> refusal(const std::optional<codec::Value>& reply) {
  if (!reply || !reply->is_object()) return std::nullopt;
  const codec::Value* error = reply->find("error");
  if (!error || !error->is_string()) return std::nullopt;
  return error->as_string();
}

// Passes the "meta" object on as JSON text. Messages without one are ignored, so first replies and
// later records can both be handed in.
void send_meta(const std::optional<codec::Value>& msg, const NoticeSink& notify) {
  if (!msg || !msg->is_object()) return;
  if (const codec::Value* meta = msg->find("meta"); meta && meta->is_object())
    notify(notice(TerminalNotice::Kind::Meta, to_text(*meta)));
}

std::optional<codec::Value> parsed(const std::string& text) {
  auto v = codec::parse_value(text);
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

// How a connection's stream ended.
struct StreamEnd {
  bool reported = false;      // the service said the shell ended
  std::optional<bool> success;  // its "success", when a boolean
};

// A text message after the first reply: a record, the end, or nothing
// known. True when it reports the end.
bool on_text(const std::string& data, bool one_off, const NoticeSink& notify, StreamEnd& end) {
  auto msg = parsed(data);
  // An unreadable text message ends a one-off, whose text messages are end reports, but is skipped
  // for a session.
  if (!msg || !msg->is_object()) return one_off;
  if (!one_off) {
    // Just a literal {"exit":true} ends a session; with false or another type the message is
    // treated as a record.
    if (const codec::Value* exit = msg->find("exit"); exit && exit->is_bool() && exit->as_bool()) {
      end.reported = true;
      return true;
    }
    send_meta(msg, notify);
    return false;
  }
  // A one-off shell's text message is its end report.
  if (const codec::Value* ok = msg->find("success"); ok && ok->is_bool()) end.success = ok->as_bool();
  // Without a boolean "success" the relay still ends, but the end counts as not reported and the
  // view gets Closed instead of an exit status.
  end.reported = end.success.has_value();
  return true;
}

// Relays the attached connection until it ends or the view goes: output
// already arrived is applied in batches of up to 64 KiB.
asio::awaitable<StreamEnd> pump(std::shared_ptr<core::ServiceLink> link, bool one_off, TerminalShared& shared,
                                const NoticeSink& notify) {
  StreamEnd end;
  auto& ws = link->ws;
  beast::flat_buffer buffer;
  std::string batch;
  for (;;) {
    buffer.clear();
    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    // A lost connection and one closed by the destructor both arrive here, with `end` left
    // unreported; the caller tells them apart by `closing`.
    if (ec) co_return end;
    if (ws.got_text()) {
      if (on_text(beast::buffers_to_string(buffer.data()), one_off, notify, end)) co_return end;
      continue;
    }
    batch = beast::buffers_to_string(buffer.data());
    bool stop = false;
    // Gathers further messages while bytes are waiting, so the terminal is updated in fewer steps.
    // The size is checked before a read, so 60 KiB followed by a 30 KiB message is fed as 90 KiB.
    // One-off output is fed message by message.
    while (!one_off && batch.size() < kBatchBytes) {
      boost::system::error_code aec;
      if (beast::get_lowest_layer(ws).socket().available(aec) == 0 || aec) break;
      buffer.clear();
      auto [rec, rn] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (rec) {
        // Does not return at once: the output gathered so far must still be fed below, or the last
        // lines before the end would be lost.
        stop = true;
        break;
      }
      if (!ws.got_text()) {
        batch += beast::buffers_to_string(buffer.data());
      } else if (on_text(beast::buffers_to_string(buffer.data()), one_off, notify, end)) {
        stop = true;
        break;
      }
    }
    feed_terminal(shared, batch, notify);
    if (stop) co_return end;
  }
}

// Makes `link` the connection that keys and sizes go to: first a size that
// changed since the request, then the keys typed before it, then `typed`.
std::shared_ptr<Conn> install(const std::shared_ptr<AttachIo>& io, std::shared_ptr<core::ServiceLink> link,
                              uint16_t cols, uint16_t rows, std::optional<std::string> typed) {
  auto conn = std::make_shared<Conn>();
  conn->link = std::move(link);
  {
    std::lock_guard lock(io->mu);
    // The view went while the connection was being opened. The caller gets null and has to close
    // the link itself.
    if (io->closing) return nullptr;
    // `cols` and `rows` are what the request said. If it went out with 80 by 24 and the view has
    // since grown to 120 by 40, the resize goes ahead of the keys.
    if (io->cols != cols || io->rows != rows) conn->outbox.emplace_back(true, resize_text(io->cols, io->rows));
    for (auto& keys : io->early) conn->outbox.emplace_back(false, std::move(keys));
    io->early.clear();
    if (typed) conn->outbox.emplace_back(false, std::move(*typed));
    io->attached_once = true;
    // Published under the same lock that emptied `early`, so a key typed at this moment lands
    // behind the earlier ones and the order of typing is kept.
    io->conn = conn;
  }
  kick(io, conn);
  return conn;
}

// Takes `conn` down: what it did not write is dropped.
void uninstall(const std::shared_ptr<AttachIo>& io, const std::shared_ptr<Conn>& conn) {
  std::lock_guard lock(io->mu);
  // Resets the pointer just when it is still this connection, and from then on typed keys are
  // dropped until the next install.
  if (io->conn == conn) io->conn.reset();
  conn->outbox.clear();
}

// Reads both under one lock, so the pair is not half of an old size and half of a new one.
std::pair<uint16_t, uint16_t> current_size(const std::shared_ptr<AttachIo>& io) {
  std::lock_guard lock(io->mu);
  return {io->cols, io->rows};
}

// A one-off shell: opened once, relayed until its connection ends.
asio::awaitable<void> run_one_off(std::shared_ptr<AttachIo> io, PtyAttachStart start,
                                  std::shared_ptr<TerminalShared> shared, NoticeSink notify) {
  if (!co_await wait_first_size(io, kOneOffFirstSizeWait)) co_return;
  const auto [cols, rows] = current_size(io);
  Opened opened = co_await open_connection(start, open_request(start, cols, rows));
  if (!opened.link) {
    notify(notice(TerminalNotice::Kind::AttachFailed, opened.error));
    co_return;
  }
  const auto reply = parsed(opened.first);
  if (auto refused = refusal(reply)) {
    close_socket(opened.link);
    notify(notice(TerminalNotice::Kind::AttachFailed, *refused));
    co_return;
  }
  // The service confirms with "command": true that it ran the command itself; otherwise the
  // command has to be typed.
  const codec::Value* ran = reply && reply->is_object() ? reply->find("command") : nullptr;
  const bool command_ran = ran && ran->is_bool() && ran->as_bool();
  std::optional<std::string> typed;
  // For the command `ls`, a shell that stays gets "ls" and a carriage return, and one that should
  // end gets "ls; exit $?", so that it leaves with the status of `ls`.
  if (start.command && start.keep_shell) typed = *start.command + "\r";
  else if (start.command && !command_ran) typed = *start.command + "; exit $?\r";
  auto conn = install(io, opened.link, cols, rows, std::move(typed));
  if (!conn) {
    close_socket(opened.link);
    co_return;
  }
  const StreamEnd end = co_await pump(opened.link, true, *shared, notify);
  uninstall(io, conn);
  {
    std::lock_guard lock(io->mu);
    // The end came from the view closing, so no notice is sent.
    if (io->closing) co_return;
  }
  // The service reports success or failure, not a number, so the status is 0 or 1.
  if (end.success) notify(notice(TerminalNotice::Kind::ChildExit, {}, *end.success ? 0 : 1));
  else notify(notice(TerminalNotice::Kind::Closed));
}

// A persistent session: attached, and attached again after every lost
// connection until the view goes or the shell ends.
asio::awaitable<void> run_session(std::shared_ptr<AttachIo> io, PtyAttachStart start,
                                  std::shared_ptr<TerminalShared> shared, NoticeSink notify) {
  if (!co_await wait_first_size(io, kFirstSizeWait)) co_return;
  // Set when the service does not know "attach"; from then on a plain shell is opened with "open".
  bool legacy = false;
  bool restart = start.restart;
  bool connected_once = false;
  std::chrono::milliseconds delay = kFirstBackoff;
  // Waits the current delay, then doubles it for the next round. False means the view is gone and
  // the loop must stop.
  auto back_off = [&]() -> asio::awaitable<bool> {
    const bool waited = co_await wait_backoff(io, delay);
    delay = std::min(delay * 2, kLongestBackoff);
    co_return waited;
  };
  for (;;) {
    {
      std::lock_guard lock(io->mu);
      if (io->closing) co_return;
    }
    const auto [cols, rows] = current_size(io);
    std::string request = legacy ? open_request(start, cols, rows) : attach_request(start, cols, rows, restart);
    Opened opened = co_await open_connection(start, std::move(request));
    if (!opened.link) {
      // Before the first success a failure is final and shown to the user. Later ones are taken as
      // a passing loss and tried again.
      if (!connected_once) {
        notify(notice(TerminalNotice::Kind::AttachFailed, opened.error));
        co_return;
      }
      if (!co_await back_off()) co_return;
      continue;
    }
    const auto reply = parsed(opened.first);
    if (auto refused = refusal(reply)) {
      close_socket(opened.link);
      // Tries again at once with the older request. Testing `legacy` first keeps a service that
      // refuses both from causing an endless loop.
      if (!legacy && refused->find("unknown request") != std::string::npos) {
        legacy = true;
        continue;
      }
      if (!connected_once) {
        notify(notice(TerminalNotice::Kind::AttachFailed, *refused));
        co_return;
      }
      if (!co_await back_off()) co_return;
      continue;
    }
    // Attached again: the screen starts over before the replay.
    if (connected_once && !legacy) feed_terminal(*shared, "\x1b" "c", notify);
    send_meta(reply, notify);
    // Cleared after the first success; attaching again with it set would ask for a restart of the
    // shell the user is working in.
    restart = false;
    connected_once = true;
    // A good connection starts the waits over, so the next loss is retried after 400 ms.
    delay = kFirstBackoff;
    auto conn = install(io, opened.link, cols, rows, std::nullopt);
    if (!conn) {
      close_socket(opened.link);
      co_return;
    }
    const StreamEnd end = co_await pump(opened.link, false, *shared, notify);
    uninstall(io, conn);
    {
      std::lock_guard lock(io->mu);
      if (io->closing) co_return;
    }
    // The shell itself has ended, so there is nothing to attach to again. Its exit carries no
    // status and the notice says 0.
    if (end.reported) {
      notify(notice(TerminalNotice::Kind::ChildExit));
      co_return;
    }
    // A shell opened the old way has no session to return to: a new connection would get a
    // different shell, so the loss ends the view's terminal.
    if (legacy) {
      notify(notice(TerminalNotice::Kind::Closed));
      co_return;
    }
    if (!co_await back_off()) co_return;
  }
}

// The view's side of AttachIo. Its methods change the shared state under the lock and leave the
// socket to the link's executor.
class PtyAttachBackend : public TerminalBackend {
 public:
  explicit PtyAttachBackend(std::shared_ptr<AttachIo> io) : io_(std::move(io)) {}
  ~PtyAttachBackend() override {
    std::shared_ptr<Conn> conn;
    {
      std::lock_guard lock(io_->mu);
      io_->closing = true;
      // The connection is copied under the lock, so the close can be posted after it is released.
      // A coroutine without a connection finds `closing` at its next check.
      conn = io_->conn;
    }
    // A persistent session stays; only this connection ends.
    if (conn) asio::post(conn->link->ex, [link = conn->link] { close_socket(link); });
  }
  void write(std::string bytes) override {
    std::shared_ptr<Conn> conn;
    {
      std::lock_guard lock(io_->mu);
      if (io_->closing) return;
      conn = io_->conn;
      if (conn) conn->outbox.emplace_back(false, std::move(bytes));
      else if (!io_->attached_once) io_->early.push_back(std::move(bytes));
      // Else the session is being attached again: keys are dropped.
    }
    if (conn) post_kick(io_, conn);
  }
  void resize(uint16_t cols, uint16_t rows) override {
    std::shared_ptr<Conn> conn;
    {
      std::lock_guard lock(io_->mu);
      if (io_->closing) return;
      // Set even when the size equals the starting one, as it ends the wait for the first size.
      io_->sized = true;
      // An unchanged size is not sent twice. Without a connection the size is just stored, for the
      // next request or for install() to compare.
      if (io_->cols == cols && io_->rows == rows && io_->conn) return;
      io_->cols = cols;
      io_->rows = rows;
      conn = io_->conn;
      if (conn) conn->outbox.emplace_back(true, resize_text(cols, rows));
    }
    if (conn) post_kick(io_, conn);
  }

 private:
  std::shared_ptr<AttachIo> io_;
};

// Asks once for the sessions and closes the connection. A failure at any step gives an empty list,
// so callers cannot tell it from a device without sessions.
asio::awaitable<std::vector<core::MuxMeta>> list_request(std::optional<std::string> device) {
  std::vector<core::MuxMeta> none;
  auto opened = co_await core::local_service_connect("mirvane.pty", std::move(device));
  if (!opened.ok()) co_return none;
  auto link = std::move(opened).value();
  co_await asio::post(link.ex, asio::use_awaitable);
  auto& socket = beast::get_lowest_layer(link.ws);
  // Covers writing the request and reading the reply together.
  socket.expires_after(std::chrono::seconds(5));
  link.ws.read_message_max(64 * 1024 * 1024);
  link.ws.text(true);
  const std::string request = R"({"list":{}})";
  auto [wec, wn] = co_await link.ws.async_write(asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  if (wec) co_return none;
  beast::flat_buffer buffer;
  auto [rec, rn] = co_await link.ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
  if (rec) co_return none;
  boost::system::error_code ignored;
  socket.socket().close(ignored);
  auto reply = codec::parse_value(beast::buffers_to_string(buffer.data()));
  if (!reply.ok() || !reply->is_object()) co_return none;
  const codec::Value* sessions = reply->find("sessions");
  if (!sessions) co_return none;
  auto list = codec::from_value<std::vector<core::MuxMeta>>(*sessions);
  if (!list.ok()) co_return none;
  co_return std::move(list).value();
}

}  // namespace

// Blocks the calling thread until the list is there, so it must not run on the runtime's own
// threads, which have to do the work. The coroutine writes to a promise in this frame, which stays
// in place while get() waits.
std::vector<core::MuxMeta> list_pty_sessions(const std::optional<std::string>& device) {
  std::promise<std::vector<core::MuxMeta>> done;
  auto got = done.get_future();
  auto run = [](std::optional<std::string> device, std::promise<std::vector<core::MuxMeta>>* out) -> asio::awaitable<void> {
    auto list = co_await list_request(std::move(device));
    out->set_value(std::move(list));
  };
  asio::co_spawn(base::agent_runtime().executor(), run(device, &done), asio::detached);
  return got.get();
}

// The text is printed into the terminal itself, where a bare "\n" moves down without going back to
// the first column. "a\nb" therefore becomes "a\r\nb".
std::string terminal_open_error_text(const std::string& device_name, const std::string& error) {
  std::string text = core::i18n_translate_fmt("Could not open a terminal on {device}: {err}",
                                              {{"device", device_name}, {"err", error}});
  if (error.find("unknown service") != std::string::npos)
    text += "\r\n" + core::i18n_translate_owned("Update Mirvane on that device to use its terminal here.");
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') {
      // "\r\n" stays one break; a bare "\n" gets its "\r".
      if (out.empty() || out.back() != '\r') out += '\r';
    }
    out += c;
  }
  return out;
}

// Returns at once, before anything is connected; success and failure arrive later as notices. The
// given size is used unless the view tells another one in time.
std::unique_ptr<TerminalBackend> start_pty_attach(const PtyAttachStart& start, uint16_t cols, uint16_t rows,
                                                  std::shared_ptr<TerminalShared> shared, NoticeSink notify) {
  auto io = std::make_shared<AttachIo>();
  io->cols = cols;
  io->rows = rows;
  auto run = start.one_off ? run_one_off(io, start, std::move(shared), std::move(notify))
                           : run_session(io, start, std::move(shared), std::move(notify));
  asio::co_spawn(base::agent_runtime().executor(), std::move(run), asio::detached);
  return std::make_unique<PtyAttachBackend>(std::move(io));
}

}  // namespace mirvane::desktop
