/*
 * Runs one turn between the relay and a bot's webhook as a coroutine. It opens the turn at the
 * relay, posts the message with the ticket's details to the webhook, then asks the relay for the
 * outcome until an answer, an error, the interrupt or the two-minute budget ends the loop. The
 * interrupt is a plain atomic flag that wakes nobody, so the waits around it look at it every 100
 * ms. Once a ticket exists, an interrupt, a failed delivery or a spent budget also drops the turn
 * at the relay.
 */
#include "core/links/webhook_bots/turn.h"

#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"
#include "zorbel/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace mirvane::core {

using namespace asio::experimental::awaitable_operators;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr auto kInterruptCheck = milliseconds(100);
constexpr int64_t kWaitBudget = 120;
constexpr int64_t kLongestWait = 20;
constexpr int kTransientLimit = 5;

bool fired(const ZariInterrupt& i) { return i && i->load(); }

using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Shared by the waiting coroutine and the client's callback, and held by both through a
// shared_ptr, so a callback that comes after an interrupt still has somewhere to write. The
// channel holds one signal, so a wake sent while nobody is receiving is not lost.
struct Pending {
  explicit Pending(asio::any_io_executor ex) : wake(ex, 1) {}
  std::mutex m;
  std::optional<base::Result<base::http::Response>> done;
  Wake wake;
};

// The request's outcome, or none when the interrupt came first (the
// request is then abandoned).
asio::awaitable<std::optional<base::Result<base::http::Response>>> fetch_or_interrupt(
    const base::http::Client& client, base::http::Request request, ZariInterrupt interrupt) {
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  auto pending = std::make_shared<Pending>(here);
  const uint64_t id = client.start(std::move(request), [pending](base::Result<base::http::Response> r) {
    std::lock_guard lock(pending->m);
    // The result is set before the wake is sent, so the loop finds it when it looks again.
    pending->done = std::move(r);
    pending->wake.try_send(boost::system::error_code{});
  });
  for (;;) {
    {
      std::lock_guard lock(pending->m);
      // Looked at before the interrupt: a response that is already here wins over an interrupt
      // fired at the same moment.
      if (pending->done) co_return std::move(*pending->done);
    }
    if (fired(interrupt)) {
      client.cancel(id);
      co_return std::nullopt;
    }
    const asio::any_io_executor here = co_await asio::this_coro::executor;
    asio::steady_timer timer(here, kInterruptCheck);
    auto woke = pending->wake.async_receive(asio::as_tuple(asio::use_awaitable));
    auto ticked = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    // Whichever ends first cancels the other, and as_tuple turns that cancellation into a value
    // instead of an exception. Which one won does not matter, since the next pass rereads both the
    // result and the flag.
    auto either = co_await (std::move(woke) || std::move(ticked));
    (void)either;
  }
}

base::Error interrupted() { return base::Error("Interrupted"); }

std::string relay_name() { return std::string(kAccountSiteHost); }

int64_t whole_seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<seconds>(d).count();
}

// Goes by the wording of the error text. The poll loop needs this to tell an ordinary long-poll
// timeout from a lost connection, so a change in that wording would make timeouts count as
// failures.
bool timed_out(const base::Error& e) { return e.full().find("timed out") != std::string::npos; }

}  // namespace

asio::awaitable<bool> sleep_or_interrupt(milliseconds duration, ZariInterrupt interrupt) {
  const auto end = std::chrono::steady_clock::now() + duration;
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  asio::steady_timer timer(here);
  for (;;) {
    // Checked before the time, so a fired interrupt gives false even when the duration has just
    // run out.
    if (fired(interrupt)) co_return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) co_return true;
    // Sleeps in slices of at most 100 ms: 250 ms becomes about 100, 100 and 50, with the flag read
    // between them.
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(end - now, kInterruptCheck));
    auto waiting = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)co_await std::move(waiting);
  }
}

ZariClock zari_real_clock() {
  return ZariClock{[] { return std::chrono::steady_clock::now(); },
                   [](milliseconds d, ZariInterrupt i) { return sleep_or_interrupt(d, std::move(i)); }};
}

asio::awaitable<void> zari_bot_cancel_turn(const ZariRelay& relay, std::string request_id) {
  base::http::Request drop = zari_bot_drop_request(relay, request_id);
  // The outcome is ignored because the turn's result is already settled by now. No interrupt is
  // watched here, so the drop still goes out after one has fired.
  auto sent = co_await relay.client.fetch(std::move(drop), asio::use_awaitable);
  (void)sent;
}

namespace {

// Drops the relay turn, then ends with `e`.
asio::awaitable<base::Result<ZariTurnResult>> drop_then(const ZariRelay& relay, std::string request_id,
                                                        base::Error e) {
  co_await zari_bot_cancel_turn(relay, std::move(request_id));
  co_return e;
}

}  // namespace

// The relay is held by reference across every suspension, so the caller must keep it alive until
// the coroutine ends. A turn without a reply is a successful result with replied false; errors are
// kept for refusals, failures and the interrupt.
asio::awaitable<base::Result<ZariTurnResult>> zari_bot_run_turn(const ZariRelay& relay, ZariTurnInput in,
                                                                ZariInterrupt interrupt,
                                                                std::function<void(std::string)> progress,
                                                                ZariClock clock) {
  auto check = zari_bot_check_relay_url(relay.base);
  if (!check.ok()) co_return std::move(check).error();
  // 1. Open the turn.
  base::http::Request open = zari_bot_open_request(relay, in.entry.id);
  auto opened = co_await relay.client.fetch(std::move(open), asio::use_awaitable);
  if (!opened.ok())
    co_return std::move(opened).error().context(fmt::format("could not reach {} relay at {}", relay_name(), relay.base));
  // A body that was cut off is treated as empty, so partial text is never parsed.
  const std::string open_body = opened->truncated ? std::string() : utf8_lossy(opened->body);
  if (opened->status < 200 || opened->status > 299)
    co_return zari_bot_relay_error(static_cast<uint16_t>(opened->status), open_body);
  auto ticket = read_turn_ticket(open_body);
  if (!ticket.ok())
    co_return std::move(ticket).error().context(fmt::format("invalid turn ticket returned by {} relay", relay_name()));
  const std::string request_id = ticket->request_id;

  // 2-3. Deliver the message.
  const std::string payload = zari_bot_payload(*ticket, in.session_id, in.entry.name, in.message, in.history);
  const std::string message_id = zari_bot_message_id();
  const std::string timestamp = zari_bot_timestamp_now();
  base::http::Request hook = zari_bot_webhook_request(in.entry, in.secret, payload, message_id, timestamp);
  // Three layers to check in order: no value means interrupted, an error means the webhook was not
  // reached, and then the HTTP status decides. Each of these failures drops the relay turn.
  auto delivered = co_await fetch_or_interrupt(relay.client, std::move(hook), interrupt);
  if (!delivered) {
    base::Error stopped = interrupted();
    auto r = co_await drop_then(relay, request_id, std::move(stopped));
    co_return r;
  }
  if (!delivered->ok()) {
    base::Error e = std::move(*delivered).error().context("could not reach webhook at " + in.entry.webhook_url);
    auto r = co_await drop_then(relay, request_id, std::move(e));
    co_return r;
  }
  if ((*delivered)->status < 200 || (*delivered)->status > 299) {
    const std::string lossy = utf8_lossy(base::trim_unicode_space((*delivered)->body));
    // Cut by characters, not bytes, after trimming, so the quoted text never ends inside a UTF-8
    // sequence.
    const std::string kept(zorbel::utf8_prefix_chars(lossy, 240));
    const long status = (*delivered)->status;
    base::Error e(kept.empty() ? fmt::format("Webhook returned HTTP {}", status)
                               : fmt::format("Webhook returned HTTP {}: {}", status, kept));
    auto r = co_await drop_then(relay, request_id, std::move(e));
    co_return r;
  }

  // 4. Waiting.
  if (progress) progress(i18n_translate_owned("Message forwarded to Zari Bot. Waiting for reply…"));
  // The budget starts only after delivery, so a slow webhook does not use it up.
  const auto start = clock.now();
  uint64_t cursor = 0;
  int failures = 0;
  for (;;) {
    const int64_t elapsed = whole_seconds(clock.now() - start);
    if (elapsed >= kWaitBudget) {
      std::string dropping = request_id;
      co_await zari_bot_cancel_turn(relay, std::move(dropping));
      co_return ZariTurnResult{false, {}};
    }
    if (fired(interrupt)) {
      base::Error stopped = interrupted();
    auto r = co_await drop_then(relay, request_id, std::move(stopped));
      co_return r;
    }
    // Never asks the relay to wait past the budget: at 105 seconds elapsed it asks for 15, at 119
    // for 1. The check above keeps it from reaching 0.
    const int64_t wait = std::min(kWaitBudget - elapsed, kLongestWait);
    const auto poll_start = clock.now();
    base::http::Request ask = zari_bot_wait_request(relay, request_id, static_cast<uint64_t>(wait), cursor);
    auto waited = co_await fetch_or_interrupt(relay.wait_client, std::move(ask), interrupt);
    if (!waited) {
      base::Error stopped = interrupted();
    auto r = co_await drop_then(relay, request_id, std::move(stopped));
      co_return r;
    }
    // Quiet means nothing happened yet, transient is a failure worth retrying, and fatal ends the
    // turn.
    enum class Class { quiet, transient, answer, fatal } cls = Class::fatal;
    std::optional<base::Error> error;
    std::optional<WaitResponse> answer;
    if (!waited->ok()) {
      if (timed_out(waited->error())) {
        cls = Class::quiet;
      } else {
        cls = Class::transient;
        error = base::Error(waited->error()).context(fmt::format("lost connection to {} relay at {}", relay_name(), relay.base));
      }
    } else {
      const auto& res = **waited;
      const long status = res.status;
      const std::string body = res.truncated ? std::string() : utf8_lossy(res.body);
      if (status >= 200 && status <= 299) {
        if (res.truncated) {
          cls = Class::fatal;
          error = base::Error("reply over 4 MiB").context(fmt::format("invalid wait response from {} relay", relay_name()));
        } else if (auto read = read_wait_response(body); read.ok()) {
          cls = Class::answer;
          answer = std::move(read).value();
        } else {
          cls = Class::fatal;
          error = std::move(read).error().context(fmt::format("invalid wait response from {} relay", relay_name()));
        }
      } else if (status == 408 || status == 504 || status == 524) {
        cls = Class::quiet;
      } else if (status == 429 || status == 500 || status == 502 || status == 503 || (status >= 520 && status <= 523)) {
        cls = Class::transient;
        error = zari_bot_relay_error(static_cast<uint16_t>(status), body);
      } else {
        cls = Class::fatal;
        error = zari_bot_relay_error(static_cast<uint16_t>(status), body);
      }
    }
    milliseconds pause{0};
    switch (cls) {
      case Class::answer: {
        // Only a readable answer clears the count. A quiet round leaves it as it is, so failures
        // on both sides of one still add up.
        failures = 0;
        cursor = answer->next_event;
        // Events go out before the status is acted on, so progress that arrives together with the
        // final answer is still reported.
        for (const auto& e : answer->events)
          if (e.kind == "progress" && !base::trim_unicode_space(e.text).empty() && progress) progress(e.text);
        if (answer->status == "error") co_return base::Error(zari_bot_error_text(answer->error));
        if (answer->status == "replied") co_return ZariTurnResult{true, answer->reply.value_or("")};
        if (answer->status == "expired") co_return ZariTurnResult{false, {}};
        // Keeps a relay that answers at once from being polled in a tight loop. A poll that took a
        // second or more is followed by the next without a pause.
        if (clock.now() - poll_start < seconds(1)) pause = seconds(1);
        break;
      }
      case Class::quiet:
        pause = milliseconds(500);
        break;
      case Class::transient:
        ++failures;
        if (failures > kTransientLimit) co_return std::move(*error);
        // Doubles from one second and stops at eight: 1, 2, 4, 8, 8. The sixth failure returns the
        // error above instead of pausing.
        pause = seconds(std::min(int64_t{1} << (failures - 1), int64_t{8}));
        break;
      case Class::fatal:
        // The turn is dropped here only if the interrupt has fired as well, and the caller still
        // gets the fatal error, not "Interrupted".
        if (fired(interrupt)) {
          auto r = co_await drop_then(relay, request_id, std::move(*error));
          co_return r;
        }
        co_return std::move(*error);
    }
    if (pause.count() > 0) {
      // Pauses count against the budget, because the loop measures the elapsed time again after
      // each one.
      const bool slept = co_await clock.sleep(pause, interrupt);
      if (!slept) {
        base::Error stopped = interrupted();
    auto r = co_await drop_then(relay, request_id, std::move(stopped));
        co_return r;
      }
    }
  }
}

}  // namespace mirvane::core
