#include "core/links/browser_host/screencast.h"

#include "base/net/asio_names.h"
#include "core/links/browser_host/host_requests.h"

#include "base/base64.h"
#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/links/browser_host/discovery.h"
#include "core/links/browser_host/cdp_pipe.h"
#include "core/model/i18n/i18n.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace mirvane::core {

namespace codec = base::codec;
using codec::Value;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kStillDelay = std::chrono::milliseconds(220);

// One message of either connection, or the end of one.
struct Incoming {
  enum class From { viewer, page };
  From from = From::viewer;
  bool ended = false;
  bool text = false;
  std::string data;     // the viewer's message
  codec::Value message;  // the page's message
  Incoming() = default;
  Incoming(From f, bool e, bool t, std::string d) : from(f), ended(e), text(t), data(std::move(d)) {}
};
using IncomingQueue = asio::experimental::concurrent_channel<void(boost::system::error_code, Incoming)>;
using Finished = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Passes the messages of `ws` to `queue` one at a time, so that a busy
// session reads no further ahead.
asio::awaitable<void> read_into(HostWebSocket* ws, Incoming::From from, std::shared_ptr<IncomingQueue> queue,
                                std::shared_ptr<Finished> finished) {
  boost::system::error_code none;
  for (;;) {
    beast::flat_buffer buf;
    auto [ec, n] = co_await ws->async_read(buf, asio::as_tuple(asio::use_awaitable));
    Incoming in(from, static_cast<bool>(ec), ws->got_text(), ec ? std::string() : beast::buffers_to_string(buf.data()));
    auto [sec] = co_await queue->async_send(none, std::move(in), asio::as_tuple(asio::use_awaitable));
    if (ec || sec) break;
  }
  (void)finished->try_send(none);
}

// The same for the page's messages.
asio::awaitable<void> read_page_into(CdpSession* page, std::shared_ptr<IncomingQueue> queue,
                                     std::shared_ptr<Finished> finished) {
  boost::system::error_code none;
  for (;;) {
    auto msg = co_await page->next();
    Incoming in(Incoming::From::page, !msg.ok(), true, std::string());
    if (msg.ok()) in.message = std::move(*msg);
    auto [sec] = co_await queue->async_send(none, std::move(in), asio::as_tuple(asio::use_awaitable));
    if (!msg.ok() || sec) break;
  }
  (void)finished->try_send(none);
}

Value metrics_params(const OpenParams& p) {
  return host_object({{"width", Value(uint64_t{p.width})},
                    {"height", Value(uint64_t{p.height})},
                    {"deviceScaleFactor", Value(p.dpr)},
                    {"mobile", Value(false)},
                    {"screenWidth", Value(uint64_t{p.width})},
                    {"screenHeight", Value(uint64_t{p.height})}});
}

Value screencast_start_params(const OpenParams& p) {
  auto [mw, mh] = screencast_max_size(p.width, p.height, p.dpr);
  return host_object({{"format", Value("jpeg")},
                    {"quality", Value(uint64_t{90})},
                    {"maxWidth", Value(mw)},
                    {"maxHeight", Value(mh)},
                    {"everyNthFrame", Value(uint64_t{1})}});
}

Value png_still_params() { return host_object({{"format", Value("png")}, {"fromSurface", Value(true)}}); }

Value ready_event(const std::string& url, const std::vector<uint16_t>& ports) {
  return host_object({{"event", Value("ready")}, {"url", Value(url)}, {"title", Value("")}, {"ports", host_ports(ports)}});
}

Value navigated_event(const std::string& url, const std::string& title, bool can_back, bool can_forward) {
  return host_object({{"event", Value("navigated")},
                    {"url", Value(url)},
                    {"title", Value(title)},
                    {"can_back", Value(can_back)},
                    {"can_forward", Value(can_forward)}});
}

class PageSession {
 public:
  PageSession(HostWebSocket& viewer, CdpSession page, OpenParams params)
      : viewer_(viewer), page_(std::move(page)), still_(viewer.get_executor()), p_(std::move(params)) {
    still_.expires_after(std::chrono::seconds(3600));
  }

  asio::awaitable<base::Result<uint64_t>> post(std::string_view method, Value params) {
    auto id = co_await page_.post(method, params);
    co_return id;
  }

  asio::awaitable<base::Status> restart_screencast() {
    Value none = Value::object();
    auto stop = co_await post("Page.stopScreencast", std::move(none));
    if (!stop.ok()) co_return std::move(stop).error();
    Value metrics = metrics_params(p_);
    auto set = co_await post("Emulation.setDeviceMetricsOverride", std::move(metrics));
    if (!set.ok()) co_return std::move(set).error();
    Value start = screencast_start_params(p_);
    auto started = co_await post("Page.startScreencast", std::move(start));
    if (!started.ok()) co_return std::move(started).error();
    co_return base::ok_status();
  }

  asio::awaitable<base::Status> set_up(std::optional<Value> ua, std::vector<uint16_t> ports) {
    Value none = Value::object();
    auto en = co_await post("Page.enable", std::move(none));
    if (!en.ok()) co_return std::move(en).error();
    auto enabled = co_await await_reply(*en);
    if (!enabled.ok()) co_return std::move(enabled).error().context("Chromium did not enable the page's events");
    Value empty = Value::object();
    auto rt = co_await post("Runtime.enable", std::move(empty));
    if (!rt.ok()) co_return std::move(rt).error();
    if (ua) co_await post("Emulation.setUserAgentOverride", std::move(*ua));
    auto restarted = co_await restart_screencast();
    if (!restarted.ok()) co_return restarted;
    Value ready = ready_event(p_.url.value_or(""), ports);
    auto sent = co_await viewer_send_json(viewer_, ready);
    if (!sent.ok()) co_return sent;
    if (p_.url) {
      Value nav_params = host_member("url", Value(*p_.url));
      auto nav = co_await post("Page.navigate", std::move(nav_params));
      if (!nav.ok()) co_return std::move(nav).error();
    }
    co_return base::ok_status();
  }

  // Chromium may answer Page.enable after commands sent later, while the
  // page's renderer is still starting, and until then it sends none of the
  // page's navigation events: a page navigated before the answer is never
  // reported. What comes before the answer is about the blank page and is
  // dropped.
  asio::awaitable<base::Status> await_reply(uint64_t id) {
    for (;;) {
      auto msg = co_await page_.next();
      if (!msg.ok()) co_return std::move(msg).error();
      if (!msg->is_object()) continue;
      const Value* got = msg->find("id");
      if (got && got->is_u64() && got->as_u64() == id) co_return base::ok_status();
    }
  }

  asio::awaitable<void> run() {
    auto ex = co_await asio::this_coro::executor;
    auto queue = std::make_shared<IncomingQueue>(ex, 1);
    auto finished = std::make_shared<Finished>(ex, 2);
    asio::co_spawn(ex, read_into(&viewer_, Incoming::From::viewer, queue, finished), asio::detached);
    asio::co_spawn(ex, read_page_into(&page_, queue, finished), asio::detached);
    for (;;) {
      const bool still_enabled = p_.supports_png && still_armed_ && !pending_still_;
      std::optional<Incoming> in;
      if (still_enabled) {
        auto r = co_await (queue->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           still_.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (r.index() == 0) in = std::move(std::get<1>(std::get<0>(r)));
      } else {
        auto [ec, m] = co_await queue->async_receive(asio::as_tuple(asio::use_awaitable));
        in = std::move(m);
      }
      if (!in) {
        co_await take_still();
        continue;
      }
      if (in->ended) break;
      if (in->from == Incoming::From::page) {
        bool keep = co_await on_page(in->message);
        if (!keep) break;
        continue;
      }
      if (!in->text) continue;
      auto msg = codec::parse(in->data);
      if (!msg.ok()) continue;
      co_await on_viewer(*msg);
    }
    Value none = Value::object();
    co_await post("Page.stopScreencast", std::move(none));
    // Both readers stop: the queue turns them away and their sockets stop
    // reading; the session waits for them before its connections go.
    queue->cancel();
    queue->close();
    boost::system::error_code ignored;
    beast::get_lowest_layer(viewer_).socket().cancel(ignored);
    page_.stop();
    for (int i = 0; i < 2; ++i) co_await finished->async_receive(asio::as_tuple(asio::use_awaitable));
  }

 private:
  void arm_still() {
    if (!p_.supports_png) return;
    still_.expires_after(kStillDelay);
    still_armed_ = true;
  }

  asio::awaitable<void> take_still() {
    still_armed_ = false;
    Value shot = png_still_params();
    auto id = co_await post("Page.captureScreenshot", std::move(shot));
    if (id.ok()) pending_still_ = std::make_pair(*id, generation_);
  }

  asio::awaitable<void> history(int step) {
    Value none = Value::object();
    auto id = co_await post("Page.getNavigationHistory", std::move(none));
    if (id.ok()) pending_history_[*id] = step;
  }

  asio::awaitable<void> on_viewer(const Value& req) {
    ViewerStep step = screencast_viewer_step(req, p_);
    switch (step.kind) {
      case ViewerStep::Kind::ignore:
        break;
      case ViewerStep::Kind::command:
        co_await post(step.method, std::move(step.params));
        break;
      case ViewerStep::Kind::refuse:
        co_await viewer_send_json(viewer_, step.params);
        break;
      case ViewerStep::Kind::navigation:
        ++generation_;
        if (step.history_step != 0) co_await history(step.history_step);
        else co_await post(step.method, std::move(step.params));
        break;
      case ViewerStep::Kind::resize:
        p_.width = step.width;
        p_.height = step.height;
        p_.dpr = step.dpr;
        ++generation_;
        co_await restart_screencast();
        arm_still();
        break;
      case ViewerStep::Kind::ports: {
        auto ports = co_await local_dev_server_ports_async();
        Value ev = host_ports_event(ports);
        co_await viewer_send_json(viewer_, ev);
        break;
      }
    }
  }

  // False when the loop is to end: a picture could not be delivered.
  asio::awaitable<bool> on_page(const Value& msg) {
    if (!msg.is_object()) co_return true;
    if (const Value* id = msg.find("id"); id && id->is_u64()) {
      co_return co_await on_reply(id->as_u64(), msg);
    }
    const std::string method = host_string(msg.find("method"));
    const Value* params = msg.find("params");
    if (method == "Page.screencastFrame") {
      if (!params || !params->is_object()) co_return true;
      const Value* sid = params->find("sessionId");
      if (sid && (sid->is_u64() || sid->is_i64())) {
        Value ack = host_member("sessionId", *sid);
        co_await post("Page.screencastFrameAck", std::move(ack));
      }
      const Value* data = params->find("data");
      if (!data || !data->is_string()) co_return true;
      auto jpeg = base::base64_decode(data->as_string());
      if (!jpeg) co_return true;
      // Chromium sends the same picture again after each screenshot; only
      // a different picture is a change (else every still would bring the
      // next one).
      if (*jpeg != last_frame_) {
        ++generation_;
        arm_still();
        last_frame_ = *jpeg;
      }
      co_return co_await send_picture(*jpeg);
    }
    if (method == "Page.frameNavigated") {
      const Value* frame = params && params->is_object() ? params->find("frame") : nullptr;
      if (!frame || !frame->is_object()) co_return true;
      const Value* parent = frame->find("parentId");
      if (parent && !parent->is_null()) co_return true;
      if (const Value* u = frame->find("url"); u && u->is_string()) url_ = u->as_string();
      co_await history(0);
      co_return true;
    }
    if (method == "Page.navigatedWithinDocument" || method == "Page.loadEventFired") {
      if (params && params->is_object())
        if (const Value* u = params->find("url"); u && u->is_string()) url_ = u->as_string();
      arm_still();
      co_await history(0);
    }
    co_return true;
  }

  asio::awaitable<bool> on_reply(uint64_t id, const Value& msg) {
    const Value* result = msg.find("result");
    if (pending_still_ && pending_still_->first == id) {
      const uint64_t gen = pending_still_->second;
      pending_still_.reset();
      if (gen != generation_ || !result || !result->is_object()) co_return true;
      const Value* data = result->find("data");
      if (!data || !data->is_string()) co_return true;
      auto png = base::base64_decode(data->as_string());
      if (!png) co_return true;
      co_return co_await send_picture(*png);
    }
    auto h = pending_history_.find(id);
    if (h == pending_history_.end()) co_return true;
    const int step = h->second;
    pending_history_.erase(h);
    HistoryAnswer answer = history_answer(result, step);
    if (answer.entry_id) {
      Value go = host_member("entryId", *answer.entry_id);
      co_await post("Page.navigateToHistoryEntry", std::move(go));
      co_return true;
    }
    if (!answer.report) co_return true;
    if (answer.url) url_ = *answer.url;
    if (answer.title) title_ = *answer.title;
    Value ev = navigated_event(url_, title_, answer.can_back, answer.can_forward);
    co_await viewer_send_json(viewer_, ev);
    co_return true;
  }

  asio::awaitable<bool> send_picture(const std::string& bytes) {
    viewer_.binary(true);
    auto [ec, n] = co_await viewer_.async_write(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }

  HostWebSocket& viewer_;
  CdpSession page_;
  asio::steady_timer still_;
  OpenParams p_;
  uint64_t generation_ = 0;
  bool still_armed_ = false;
  std::optional<std::pair<uint64_t, uint64_t>> pending_still_;
  std::map<uint64_t, int> pending_history_;
  std::string url_;
  std::string title_;
  std::string last_frame_;
};

}  // namespace

asio::awaitable<std::vector<uint16_t>> local_dev_server_ports_async() {
  auto [tx, rx] = base::make_oneshot<std::vector<uint16_t>>();
  base::agent_runtime().spawn_blocking([tx = std::move(tx)]() mutable { tx.send(local_dev_server_ports()); });
  auto got = co_await rx.async_receive(asio::use_awaitable);
  if (!got) co_return std::vector<uint16_t>();
  co_return std::move(*got);
}

asio::awaitable<base::Status> viewer_send_json(HostWebSocket& viewer, const Value& v) {
  std::string text = host_json_text(v);
  viewer.text(true);
  auto [ec, n] = co_await viewer.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return base::Error(ec.message());
  co_return base::ok_status();
}

asio::awaitable<base::Status> cdp_page_session(HostWebSocket& viewer, std::shared_ptr<CdpPipe> browser,
                                               std::string target_id, std::optional<Value> user_agent_override,
                                               OpenParams params, std::vector<uint16_t> ports) {
  auto page = co_await CdpSession::attach(std::move(browser), std::move(target_id));
  if (!page.ok()) co_return std::move(page).error().context("failed to attach to Chromium CDP page");
  PageSession session(viewer, std::move(*page), std::move(params));
  auto set = co_await session.set_up(std::move(user_agent_override), std::move(ports));
  if (!set.ok()) co_return set;
  co_await session.run();
  co_return base::ok_status();
}

}  // namespace mirvane::core
