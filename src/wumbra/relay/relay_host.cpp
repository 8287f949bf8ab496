#include "wumbra/relay/relay_host.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace wumbra {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using mirvane::base::Error;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// ------------------------------------------------------------- cancel --

struct HostCancel::State {
  std::mutex mu;
  bool fired = false;
  int next = 0;
  std::map<int, std::function<void()>> subscribers;
};

HostCancel::HostCancel() : state_(std::make_shared<State>()) {}

void HostCancel::fire() {
  std::map<int, std::function<void()>> subscribers;
  {
    std::lock_guard lock(state_->mu);
    state_->fired = true;
    subscribers.swap(state_->subscribers);
  }
  for (auto& [id, fn] : subscribers) fn();
}

bool HostCancel::fired() const {
  std::lock_guard lock(state_->mu);
  return state_->fired;
}

int HostCancel::subscribe(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->fired) {
      int id = ++state_->next;
      state_->subscribers.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

void HostCancel::unsubscribe(int id) const {
  std::lock_guard lock(state_->mu);
  state_->subscribers.erase(id);
}

// ------------------------------------------------------------ backoff --

Clock::duration Backoff::wait_after(Clock::duration attempt_age) {
  if (attempt_age > reset_after) current = first;
  Clock::duration wait = current;
  current = std::min(current * 2, cap);
  return wait;
}

// --------------------------------------------------------------- loop --

namespace {

enum class Outcome { cancelled, final, transient };

struct Ended {
  Outcome outcome = Outcome::transient;
  Error error;
  HostFinalKind kind = HostFinalKind::refused;
};

Ended transient(Error e) { return {Outcome::transient, std::move(e)}; }
Ended final_end(HostFinalKind kind, std::string text) {
  return {Outcome::final, Error(std::move(text)), kind};
}

// The four sources of the serving step; each wakes `any` when it has
// something, and the loop looks at them from a random start each time.
struct Serving {
  Serving(asio::any_io_executor ex) : any(ex, 16), idle(ex) {}
  Signal any;
  asio::steady_timer idle;
  bool cancelled = false;
  bool idle_expired = false;
  std::mutex mu;
  std::deque<RelayResult<std::optional<RelayMessage>>> received;
  bool stopped = false;
};

asio::awaitable<void> receive_into(std::shared_ptr<RelayWebSocket> ws, std::shared_ptr<Serving> s) {
  for (;;) {
    auto m = co_await ws->receive();
    bool last = !m || !*m || (*m)->kind == RelayMessageKind::close;
    {
      std::lock_guard lock(s->mu);
      if (s->stopped) co_return;
      s->received.push_back(std::move(m));
    }
    s->any.try_send(boost::system::error_code{});
    if (last) co_return;
  }
}

asio::awaitable<void> watch_queue(HostQueueRef queue, std::shared_ptr<Serving> s) {
  for (;;) {
    co_await queue->wait();
    {
      std::lock_guard lock(s->mu);
      if (s->stopped) co_return;
    }
    s->any.try_send(boost::system::error_code{});
  }
}

Ended close_outcome(const RelayMessage& close) {
  std::string reason = close.close_code ? close.payload : std::string("closed");
  if (close.close_code == 4400) return final_end(HostFinalKind::refused, "relay refused: " + reason);
  if (close.close_code == 4401) return final_end(HostFinalKind::revoked, "this device was revoked");
  if (close.close_code == 4409)
    return final_end(HostFinalKind::conflict,
                     "another process went online with this device's credential; each process "
                     "needs its own device");
  return transient(Error("relay closed the connection: " + reason));
}

asio::awaitable<Ended> one_connection(HostContextRef context, const HostCancel& cancel,
                                      const HostLimits& limits, std::mt19937& rng) {
  std::string host_path = "v1/host";
  auto opened = co_await relay_open_websocket(context->client, std::move(host_path));
  if (!opened) {
    const auto& e = opened.error();
    if (e.kind == RelayErrorKind::ws_status && e.status == 401)
      co_return final_end(HostFinalKind::credential_refused,
                          "the relay rejected this device's credential (revoked?)");
    co_return transient(e.error);
  }
  auto ws = std::move(*opened);
  HelloMessage hello;
  for (const auto& s : context->services) hello.services.push_back(service_info_of(s));
  std::string hello_text = host_message_text(hello);
  auto sent = co_await ws->send(RelayMessageKind::text, std::move(hello_text));
  if (!sent) {
    ws->close();
    co_return transient(std::move(sent).error());
  }
  auto ex = co_await asio::this_coro::executor;
  auto queue = std::make_shared<HostQueue>(ex);
  auto s = std::make_shared<Serving>(ex);
  asio::co_spawn(ex, receive_into(ws, s), asio::detached);
  const int cancel_id = cancel.subscribe([s] {
    {
      std::lock_guard lock(s->mu);
      s->cancelled = true;
    }
    s->any.try_send(boost::system::error_code{});
  });
  asio::co_spawn(ex, watch_queue(queue, s), asio::detached);

  auto arm_idle = [&] {
    auto deadline = ws->last_traffic() + limits.idle;
    s->idle.expires_at(deadline);
    s->idle.async_wait([s](boost::system::error_code ec) {
      if (ec) return;
      {
        std::lock_guard lock(s->mu);
        s->idle_expired = true;
      }
      s->any.try_send(boost::system::error_code{});
    });
  };
  arm_idle();

  auto finish = [&](Ended e) {
    {
      std::lock_guard lock(s->mu);
      s->stopped = true;
    }
    s->idle.cancel();
    queue->close();
    ws->close();
    cancel.unsubscribe(cancel_id);
    return e;
  };

  const std::string idle_text =
      fmt::format("no traffic from the relay for {}s",
                  std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
  for (;;) {
    co_await s->any.async_receive(asio::as_tuple(asio::use_awaitable));
    // Poll the four sources from a random start: none has priority.
    const int start = static_cast<int>(rng() % 4);
    for (int i = 0; i < 4; ++i) {
      switch ((start + i) % 4) {
        case 0: {  // idle deadline
          bool expired;
          {
            std::lock_guard lock(s->mu);
            expired = s->idle_expired;
            s->idle_expired = false;
          }
          if (!expired) break;
          if (Clock::now() >= ws->last_traffic() + limits.idle) co_return finish(transient(Error(idle_text)));
          arm_idle();
          break;
        }
        case 1: {  // cancellation
          bool cancelled;
          {
            std::lock_guard lock(s->mu);
            cancelled = s->cancelled;
          }
          if (!cancelled) break;
          (void)co_await ws->send_close_within(std::chrono::seconds(2));
          co_return finish({Outcome::cancelled, Error()});
        }
        case 2: {  // outgoing queue
          while (auto m = queue->try_pop()) {
            std::string text = host_message_text(*m);
            auto st = co_await ws->send(RelayMessageKind::text, std::move(text));
            if (!st) co_return finish(transient(std::move(st).error()));
          }
          break;
        }
        case 3: {  // received
          for (;;) {
            std::optional<RelayResult<std::optional<RelayMessage>>> next;
            {
              std::lock_guard lock(s->mu);
              if (s->received.empty()) break;
              next.emplace(std::move(s->received.front()));
              s->received.pop_front();
            }
            auto& r = *next;
            if (!r) co_return finish(transient(r.error().error));
            if (!*r) co_return finish(transient(Error("relay connection ended")));
            const RelayMessage& m = **r;
            if (m.kind == RelayMessageKind::close) co_return finish(close_outcome(m));
            if (m.kind != RelayMessageKind::text) continue;
            auto msg = read_server_message(m.payload);
            if (!msg) {
              emit(context->events, RelayEventLevel::debug,
                   "ignoring unknown relay frame: " + msg.error().full());
              continue;
            }
            if (auto* ready = std::get_if<ReadyMessage>(&msg->msg)) {
              emit(context->events, RelayEventLevel::info, "online",
                   {{"device_id", ready->device_id}});
            } else if (auto* open = std::get_if<OpenMessage>(&msg->msg)) {
              emit(context->events, RelayEventLevel::debug, "incoming stream",
                   {{"stream_id", open->stream_id},
                    {"service", open->service},
                    {"from_device_id", open->from_device_id}});
              asio::co_spawn(ex,
                             relay_stream_task(open->stream_id, open->service, open->from_device_id,
                                               context, queue),
                             asio::detached);
            } else if (auto* err = std::get_if<ErrorMessage>(&msg->msg)) {
              emit(context->events, RelayEventLevel::warning, "relay: " + err->message);
            }
          }
          break;
        }
      }
    }
  }
}

}  // namespace

asio::awaitable<std::optional<HostFinal>> relay_host(RelayClientRef client,
                                                     std::vector<HostedService> services,
                                                     HostCancel cancel, RelayEventSink events,
                                                     HostLimits limits) {
  auto context = std::make_shared<HostContext>();
  context->client = std::move(client);
  context->services = std::move(services);
  context->events = std::move(events);
  Backoff backoff{limits.first_backoff, limits.first_backoff, limits.max_backoff,
                  limits.reset_after};
  std::mt19937 rng(std::random_device{}());
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    const auto attempt_started = Clock::now();
    Ended ended = co_await one_connection(context, cancel, limits, rng);
    if (ended.outcome == Outcome::cancelled) co_return std::nullopt;
    if (ended.outcome == Outcome::final) co_return HostFinal{ended.kind, std::move(ended.error)};
    emit(context->events, RelayEventLevel::warning, "relay connection lost: " + ended.error.full());
    const auto wait = backoff.wait_after(Clock::now() - attempt_started);
    // Wait out the back-off, or the cancellation, whichever comes first.
    auto woke = std::make_shared<Signal>(ex, 2);
    auto timer = std::make_shared<asio::steady_timer>(ex, wait);
    timer->async_wait([woke](boost::system::error_code) { woke->try_send(boost::system::error_code{}); });
    const int id = cancel.subscribe([woke] { woke->try_send(boost::system::error_code{}); });
    co_await woke->async_receive(asio::as_tuple(asio::use_awaitable));
    cancel.unsubscribe(id);
    timer->cancel();
    if (cancel.fired()) co_return std::nullopt;
  }
}

}  // namespace wumbra
