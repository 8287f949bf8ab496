#include "desktop/terminal/pty_attach.h"

#include "base/codec/codec.h"
#include "base/runtime.h"
#include "core/links/zorbel_bridge/local_service.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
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

// What the backend and the connection's task share. Everything about the
// socket runs on the link's strand once it is open; before that, input and
// sizes wait here.
struct AttachIo {
  std::mutex mu;
  std::shared_ptr<core::ServiceLink> link;  // set once attached
  std::deque<std::pair<bool, std::string>> pending;  // (text, data)
  bool closing = false;
  bool writing = false;  // on the strand
};

std::string resize_text(uint16_t cols, uint16_t rows) {
  codec::Value size = codec::Value::object();
  size.set("cols", codec::Value(uint64_t{cols}));
  size.set("rows", codec::Value(uint64_t{rows}));
  codec::Value v = codec::Value::object();
  v.set("resize", std::move(size));
  auto text = codec::to_json(v);
  return text.ok() ? std::move(text).value() : std::string();
}

asio::awaitable<void> write_queued(std::shared_ptr<AttachIo> io) {
  auto link = io->link;
  for (;;) {
    std::pair<bool, std::string> next;
    {
      std::lock_guard lock(io->mu);
      if (io->pending.empty() || io->closing) {
        io->writing = false;
        co_return;
      }
      next = std::move(io->pending.front());
      io->pending.pop_front();
    }
    link->ws.text(next.first);
    auto [ec, n] = co_await link->ws.async_write(asio::buffer(next.second), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      std::lock_guard lock(io->mu);
      io->writing = false;
      co_return;
    }
  }
}

// On the strand: starts the writer when it does not run.
void kick(const std::shared_ptr<AttachIo>& io) {
  {
    std::lock_guard lock(io->mu);
    if (io->writing || io->pending.empty() || io->closing) return;
    io->writing = true;
  }
  asio::co_spawn(io->link->ex, write_queued(io), asio::detached);
}

void queue(const std::shared_ptr<AttachIo>& io, bool text, std::string data) {
  std::shared_ptr<core::ServiceLink> link;
  {
    std::lock_guard lock(io->mu);
    if (io->closing) return;
    io->pending.emplace_back(text, std::move(data));
    link = io->link;
  }
  if (link) asio::post(link->ex, [io] { kick(io); });
}

TerminalNotice notice(TerminalNotice::Kind kind, std::string text = {}, int status = 0) {
  TerminalNotice n;
  n.kind = kind;
  n.status = status;
  n.text = std::move(text);
  return n;
}

std::string attach_request(const PtyAttachStart& start, uint16_t cols, uint16_t rows) {
  codec::Value p = codec::Value::object();
  p.set("id", codec::Value(start.id));
  p.set("cwd", start.folder ? codec::Value(start.folder->string()) : codec::Value());
  p.set("cols", codec::Value(uint64_t{cols}));
  p.set("rows", codec::Value(uint64_t{rows}));
  if (start.restart) p.set("restart", codec::Value(true));
  codec::Value v = codec::Value::object();
  v.set("attach", std::move(p));
  auto text = codec::to_json(v);
  return text.ok() ? std::move(text).value() : std::string();
}

// A text message of the stream: a record, the end, or nothing known.
void on_text(const std::string& data, const NoticeSink& notify, bool& ended) {
  auto msg = codec::parse_value(data);
  if (!msg.ok() || !msg->is_object()) return;
  if (const codec::Value* meta = msg->find("meta"); meta && meta->is_object()) {
    auto text = codec::to_json(*meta);
    if (text.ok()) notify(notice(TerminalNotice::Kind::Meta, std::move(text).value()));
    return;
  }
  if (msg->find("exit") || msg->find("success")) {
    const codec::Value* ok = msg->find("success");
    ended = true;
    notify(notice(TerminalNotice::Kind::ChildExit, {}, ok && ok->is_bool() && !ok->as_bool() ? 1 : 0));
  }
}

asio::awaitable<void> run_attach(std::shared_ptr<AttachIo> io, PtyAttachStart start, std::string request,
                                 std::shared_ptr<TerminalShared> shared, NoticeSink notify) {
  auto opened = co_await core::local_service_connect("mirvane.pty", start.device);
  if (!opened.ok()) {
    notify(notice(TerminalNotice::Kind::AttachFailed, opened.error().full()));
    co_return;
  }
  auto link = std::make_shared<core::ServiceLink>(std::move(opened).value());
  co_await asio::post(link->ex, asio::use_awaitable);
  auto& ws = link->ws;
  auto& socket = beast::get_lowest_layer(ws);
  ws.read_message_max(64 * 1024 * 1024);
  ws.text(true);
  socket.expires_after(kOpenLimit);
  {
    auto [ec, n] = co_await ws.async_write(asio::buffer(request), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      notify(notice(TerminalNotice::Kind::AttachFailed, ec.message()));
      co_return;
    }
  }
  beast::flat_buffer buffer;
  {
    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      notify(notice(TerminalNotice::Kind::AttachFailed, ec == beast::error::timeout ? "timed out" : ec.message()));
      co_return;
    }
  }
  socket.expires_never();
  {
    auto first = codec::parse_value(beast::buffers_to_string(buffer.data()));
    if (!first.ok() || !first->is_object()) {
      notify(notice(TerminalNotice::Kind::AttachFailed, "unexpected reply"));
      co_return;
    }
    if (const codec::Value* error = first->find("error"); error && error->is_string()) {
      notify(notice(TerminalNotice::Kind::AttachFailed, error->as_string()));
      co_return;
    }
    if (const codec::Value* meta = first->find("meta"); meta && meta->is_object()) {
      auto text = codec::to_json(*meta);
      if (text.ok()) notify(notice(TerminalNotice::Kind::Meta, std::move(text).value()));
    }
  }
  {
    std::lock_guard lock(io->mu);
    if (io->closing) co_return;
    io->link = link;
  }
  kick(io);
  bool ended = false;
  for (;;) {
    buffer.clear();
    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    std::string data = beast::buffers_to_string(buffer.data());
    if (ws.got_text()) on_text(data, notify, ended);
    else feed_terminal(*shared, data, notify);
  }
  {
    std::lock_guard lock(io->mu);
    io->closing = true;
  }
  if (!ended) notify(notice(TerminalNotice::Kind::Closed));
}

class PtyAttachBackend : public TerminalBackend {
 public:
  explicit PtyAttachBackend(std::shared_ptr<AttachIo> io) : io_(std::move(io)) {}
  ~PtyAttachBackend() override {
    std::shared_ptr<core::ServiceLink> link;
    {
      std::lock_guard lock(io_->mu);
      io_->closing = true;
      link = io_->link;
    }
    // The session stays; only this connection ends.
    if (link)
      asio::post(link->ex, [link] {
        boost::system::error_code ignored;
        beast::get_lowest_layer(link->ws).socket().close(ignored);
      });
  }
  void write(std::string bytes) override { queue(io_, false, std::move(bytes)); }
  void resize(uint16_t cols, uint16_t rows) override { queue(io_, true, resize_text(cols, rows)); }

 private:
  std::shared_ptr<AttachIo> io_;
};

asio::awaitable<std::vector<core::MuxMeta>> list_request(std::optional<std::string> device) {
  std::vector<core::MuxMeta> none;
  auto opened = co_await core::local_service_connect("mirvane.pty", std::move(device));
  if (!opened.ok()) co_return none;
  auto link = std::move(opened).value();
  co_await asio::post(link.ex, asio::use_awaitable);
  auto& socket = beast::get_lowest_layer(link.ws);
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

std::unique_ptr<TerminalBackend> start_pty_attach(const PtyAttachStart& start, uint16_t cols, uint16_t rows,
                                                  std::shared_ptr<TerminalShared> shared, NoticeSink notify) {
  auto io = std::make_shared<AttachIo>();
  std::string request = attach_request(start, cols, rows);
  asio::co_spawn(base::agent_runtime().executor(),
                 run_attach(io, start, std::move(request), std::move(shared), std::move(notify)), asio::detached);
  return std::make_unique<PtyAttachBackend>(std::move(io));
}

}  // namespace mirvane::desktop
