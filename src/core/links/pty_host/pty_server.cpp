#include "core/links/pty_host/pty_server.h"

#include "base/codec/codec.h"
#include "base/codec/members.h"
#include "base/net/asio_names.h"
#include "core/model/version.h"
#include "core/links/pty_host/terminal_gate.h"
#include "core/model/paths.h"
#include "core/links/pty_host/terminal_dir.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <unistd.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr size_t kMaxMessage = 16u << 20;

std::string id_of(const codec::Value& params) {
  const codec::Value* id = codec::member(params, "id");
  return id && id->is_string() ? id->as_string() : std::string();
}

std::string error_reply(const base::Error& e) {
  codec::Value v = codec::Value::object();
  v.set("error", codec::Value(e.full()));
  auto t = codec::to_json(v);
  return t.ok() ? std::move(*t) : std::string(R"({"error":"unknown error"})");
}

codec::Value ok() {
  codec::Value v = codec::Value::object();
  v.set("ok", codec::Value(true));
  return v;
}

std::string text_of(const codec::Value& v) {
  auto t = codec::to_json(v);
  return t.ok() ? std::move(*t) : std::string("{}");
}

enum class Op { none, ping, open, attach, list, kill, send, read, set_status };

// The first key of the table that qualifies, in its order.
Op op_of(const codec::Value& req, const codec::Value** params) {
  if (!req.is_object()) return Op::none;
  auto pick = [&](std::string_view key, bool take_true, bool take_bool) {
    const codec::Value* v = req.find(key);
    if (!v) return false;
    if (v->is_object() || (take_true && v->is_bool() && v->as_bool()) || (take_bool && v->is_bool())) {
      *params = v;
      return true;
    }
    return false;
  };
  if (pick("ping", true, false)) return Op::ping;
  if (pick("open", false, false)) return Op::open;
  if (pick("attach", false, false)) return Op::attach;
  if (pick("list", false, true)) return Op::list;
  if (pick("kill", false, false)) return Op::kill;
  if (pick("send", false, false)) return Op::send;
  if (pick("read", false, false)) return Op::read;
  if (pick("set_status", false, false)) return Op::set_status;
  return Op::none;
}

class PtyConnection : public std::enable_shared_from_this<PtyConnection> {
 public:
  PtyConnection(PtyWebSocket ws, std::shared_ptr<PtyHost> host, std::optional<uint64_t> thread)
      : ws_(std::move(ws)), host_(std::move(host)), thread_(thread) {}

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    ws_.read_message_max(kMaxMessage);
    websocket::stream_base::timeout none{};
    none.handshake_timeout = std::chrono::seconds(10);
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    ws_.set_option(none);
    // The request must come within 10 seconds, as one text message.
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    beast::flat_buffer buffer;
    auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    beast::get_lowest_layer(ws_).expires_never();
    if (ec || !ws_.got_text()) co_return;
    auto parsed = codec::parse(beast::buffers_to_string(buffer.data()));
    const codec::Value request = parsed.ok() ? std::move(*parsed) : codec::Value();
    const codec::Value* params = nullptr;
    switch (op_of(request, &params)) {
      case Op::ping: {
        codec::Value v = ok();
        v.set("pid", codec::Value(static_cast<uint64_t>(::getpid())));
        v.set("protocol", codec::Value(kPtyProtocol));
        v.set("version", codec::Value(std::string(kVersion)));
        co_await reply(text_of(v));
        break;
      }
      case Op::open: co_await start(*params, true); break;
      case Op::attach: co_await start(*params, false); break;
      case Op::list: {
        codec::Value list = codec::Value::array();
        for (const auto& m : host_->list()) list.push_back(m.to_json_value());
        codec::Value v = ok();
        v.set("sessions", std::move(list));
        co_await reply(text_of(v));
        break;
      }
      case Op::kill: {
        std::string judged = "terminal.kill";
        auto refused = co_await gate(std::move(judged), *params);
        if (refused) {
          co_await reply(error_reply(base::Error(std::move(*refused))));
          break;
        }
        codec::Value v = ok();
        v.set("killed", codec::Value(host_->end(id_of(*params))));
        co_await reply(text_of(v));
        break;
      }
      case Op::send: {
        std::string judged = "terminal.send";
        auto refused = co_await gate(std::move(judged), *params);
        if (refused) {
          co_await reply(error_reply(base::Error(std::move(*refused))));
          break;
        }
        const codec::Value* t = codec::member(*params, "text");
        const codec::Value* e = codec::member(*params, "enter");
        const bool enter = !(e && e->is_bool() && !e->as_bool());
        auto sent = host_->send(id_of(*params), t && t->is_string() ? t->as_string() : std::string(), enter);
        std::string answer;
        if (sent.ok()) answer = text_of(ok());
        else answer = error_reply(sent.error());
        co_await reply(std::move(answer));
        break;
      }
      case Op::read: {
        std::string judged = "terminal.read";
        auto refused = co_await gate(std::move(judged), *params);
        if (refused) {
          co_await reply(error_reply(base::Error(std::move(*refused))));
          break;
        }
        const codec::Value* l = codec::member(*params, "lines");
        uint64_t lines = l && l->is_u64() ? l->as_u64() : 80;
        lines = std::clamp<uint64_t>(lines, 1, 2000);
        const codec::Value* r = codec::member(*params, "raw");
        const bool raw = r && r->is_bool() && r->as_bool();
        auto got = host_->read(id_of(*params), lines, raw);
        if (!got.ok()) {
          co_await reply(error_reply(got.error()));
          break;
        }
        codec::Value v = ok();
        v.set("text", codec::Value(std::move(got->first)));
        v.set("meta", got->second.to_json_value());
        co_await reply(text_of(v));
        break;
      }
      case Op::set_status: {
        std::string judged = "terminal.status";
        auto refused = co_await gate(std::move(judged), *params);
        if (refused) {
          co_await reply(error_reply(base::Error(std::move(*refused))));
          break;
        }
        auto set = host_->set_status(*params);
        if (!set.ok()) {
          co_await reply(error_reply(set.error()));
          break;
        }
        codec::Value v = ok();
        v.set("meta", set->to_json_value());
        co_await reply(text_of(v));
        break;
      }
      case Op::none: co_await reply(error_reply(base::Error("unknown request"))); break;
    }
    if (ws_.is_open()) {
      // The end of the exchange, said to the client (bounded: a client
      // that never answers the close is let go).
      beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(2));
      auto [cec] = co_await ws_.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
      (void)cec;
    }
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  asio::awaitable<bool> reply(std::string text) {
    ws_.text(true);
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    beast::get_lowest_layer(ws_).expires_never();
    co_return !ec;
  }

  // For a thread's connection, the terminal gate's refusal of `method` on
  // the session `params` names; none when it may go on. A session that is
  // not there is left to the operation to report.
  asio::awaitable<std::optional<std::string>> gate(std::string method, const codec::Value& params) {
    if (!thread_) co_return std::nullopt;
    auto opener = host_->opener(id_of(params));
    if (!opener.ok()) co_return std::nullopt;
    HubCaller caller;
    caller.thread = thread_;
    auto refused = co_await terminal_gate_refusal(std::move(method), params, *opener, caller);
    co_return refused;
  }

  // An attach that would start an ended session again, with a command the
  // request may choose: judged as input into it.
  asio::awaitable<std::optional<std::string>> restart_gate(const codec::Value& params) {
    const codec::Value* r = codec::member(params, "restart");
    if (!thread_ || !r || !r->is_bool() || !r->as_bool()) co_return std::nullopt;
    auto found = host_->find(id_of(params));
    if (!found.ok() || !(*found)->exited()) co_return std::nullopt;
    std::string judged = "terminal.send";
    auto refused = co_await gate(std::move(judged), params);
    co_return refused;
  }

  // "attach" (one_off false) or "open": the error, or the first reply
  // and the stream.
  asio::awaitable<void> start(codec::Value params, bool one_off) {
    base::Result<std::shared_ptr<PtySession>> made = base::Error("");
    if (!one_off) {
      // An attached stream shows the terminal: judged as reading it.
      std::string judged = "terminal.read";
      auto refused = co_await gate(std::move(judged), params);
      if (!refused) refused = co_await restart_gate(params);
      if (refused) {
        co_await reply(error_reply(base::Error(std::move(*refused))));
        co_return;
      }
    }
    if (one_off) made = co_await host_->open(std::move(params), thread_);
    else made = co_await host_->attach(std::move(params), thread_);
    if (!made.ok()) {
      co_await reply(error_reply(made.error()));
      co_return;
    }
    auto session = std::move(*made);
    codec::Value v = ok();
    v.set("meta", session->meta().to_json_value());
    if (one_off && session->start_params().command) v.set("command", codec::Value(true));
    co_await stream(session, text_of(v), one_off);
    if (!one_off) co_return;
    // Its connection was the one-off terminal's life.
    session->hang_up();
    host_->release_one_off();
  }

  // The terminal stream: the first reply, then the viewer's queue out and
  // the client's input and resizes in, until either side ends.
  asio::awaitable<void> stream(std::shared_ptr<PtySession> session, std::string first, bool one_off) {
    auto self = shared_from_this();
    auto viewer = session->attach(ws_.get_executor(), one_off);
    if (!co_await reply(std::move(first))) {
      viewer->close();
      co_return;
    }
    websocket::stream_base::timeout keep{};
    keep.handshake_timeout = std::chrono::seconds(10);
    keep.idle_timeout = std::chrono::seconds(60);
    keep.keep_alive_pings = true;
    ws_.set_option(keep);
    asio::co_spawn(ws_.get_executor(), writer(viewer, one_off), asio::detached);
    // A thread's keystrokes reach a session it did not open once the gate
    // lets them; a refusal ends the connection. A one-off terminal is its
    // connection's own.
    bool typing = !thread_ || one_off;
    // Its size likewise, once: a refused resize is dropped, and so is every
    // later one.
    std::optional<bool> resizing;
    if (!thread_ || one_off) resizing = true;
    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      std::string data = beast::buffers_to_string(buffer.data());
      if (!ws_.got_text()) {
        if (!typing) {
          codec::Value asked = codec::Value::object();
          asked.set("id", codec::Value(session->start_params().id));
          std::string judged = "terminal.send";
          auto refused = co_await gate(std::move(judged), asked);
          if (refused) break;
          typing = true;
        }
        session->write_input(std::move(data));
        continue;
      }
      auto msg = codec::parse(data);
      if (!msg.ok()) continue;
      const codec::Value* r = codec::member(*msg, "resize");
      if (!r || !r->is_object()) continue;
      if (!resizing) {
        codec::Value asked = codec::Value::object();
        asked.set("id", codec::Value(session->start_params().id));
        std::string judged = "terminal.status";
        auto refused = co_await gate(std::move(judged), asked);
        resizing = !refused;
      }
      if (*resizing)
        session->resize(json_u16_clamped(codec::member(*r, "cols"), 80), json_u16_clamped(codec::member(*r, "rows"), 24));
    }
    viewer->close();
    while (writing_) {
      asio::steady_timer wait(ws_.get_executor(), std::chrono::milliseconds(5));
      co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

  asio::awaitable<void> writer(std::shared_ptr<PtyViewer> viewer, bool one_off) {
    auto self = shared_from_this();
    writing_ = true;
    for (;;) {
      auto m = co_await viewer->next();
      if (!m) break;
      ws_.text(m->text);
      auto [ec, n] = co_await ws_.async_write(asio::buffer(m->data), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      if (one_off && m->text) {
        // The end report is the last message of a one-off terminal.
        auto [cec] = co_await ws_.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
        (void)cec;
        break;
      }
    }
    writing_ = false;
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  PtyWebSocket ws_;
  std::shared_ptr<PtyHost> host_;
  std::optional<uint64_t> thread_;
  bool writing_ = false;
};

}  // namespace

asio::awaitable<void> pty_daemon_server(PtyWebSocket ws, std::shared_ptr<PtyHost> host,
                                        std::optional<uint64_t> thread) {
  auto conn = std::make_shared<PtyConnection>(std::move(ws), std::move(host), thread);
  co_await conn->run();
}

}  // namespace mirvane::core
