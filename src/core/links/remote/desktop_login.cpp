/*
 * Signs the desktop in through the browser. desktop_login_start binds a loopback port, builds the
 * address from that port and a fresh state value, and spawns two coroutines on one strand.
 * accept_callbacks gives each connection its own reader, which passes a deciding outcome through a
 * channel; desktop_login_wait takes the first one, exchanges the code, has the credential
 * installed and answers on the same connection. The status and the current task sit in one
 * process-wide record under a mutex, and a task may write the status only while it is the recorded
 * one and not aborted.
 */
#include "core/links/remote/desktop_login.h"

#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/admission/listener_admission.h"
#include "core/model/i18n/i18n.h"
#include "core/links/remote/account_state.h"
#include "core/links/remote/relay_join.h"
#include "core/links/remote/sign_in_callback.h"
#include "core/links/remote/sign_in_text.h"
#include "core/links/remote/site_exchange.h"
#include "core/model/rt.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace mirvane::core::remote {

namespace codec = base::codec;
using namespace asio::experimental::awaitable_operators;

namespace {

// One running sign-in: its listener and the connection it handles, both on
// its strand. Aborting closes them, so the task stops at its next wait and
// records nothing.
// Callback connections that decided something reach the task through
// `arrivals`, with their connection still open.
struct CallbackRead {
  CallbackOutcome outcome;
  // Still open, because the page to send depends on the exchange that follows; desktop_login_wait
  // moves the socket from here into the task.
  std::shared_ptr<asio::ip::tcp::socket> socket;
};

// Held by shared_ptr in the coroutines, so it lives on after the pending record drops it. Once
// they are spawned, everything but `aborted` belongs to the strand.
struct LoginTask {
  using Arrivals = asio::experimental::channel<void(boost::system::error_code, CallbackRead)>;
  // `strand` must stay the first member, since the acceptor and the channel are built on it. The
  // channel buffers 16 outcomes, so that many sends complete without a receiver waiting.
  explicit LoginTask(asio::any_io_executor ex)
      : strand(asio::make_strand(ex)), acceptor(std::make_shared<asio::ip::tcp::acceptor>(strand)),
        arrivals(strand, 16) {}
  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
  Arrivals arrivals;
  // Empty until an outcome has been received; abort can close only a connection that was placed
  // here.
  std::optional<asio::ip::tcp::socket> connection;
  // Atomic because abort sets it on the caller's thread while the coroutines and the install job
  // read it elsewhere.
  std::atomic<bool> aborted{false};

  // Closing the channel ends a waiting receive with an error, which is how desktop_login_wait
  // learns that listening is over.
  void stop_listening() {
    boost::system::error_code ignored;
    acceptor->close(ignored);
    arrivals.close();
  }
  // The flag is set at once, so record refuses the outcome even before the posted close has run.
  // The close itself goes through the strand because sockets must not be used from two threads at
  // a time, and `self` keeps the task alive until then.
  void abort(const std::shared_ptr<LoginTask>& self) {
    aborted = true;
    asio::post(strand, [self] {
      self->stop_listening();
      boost::system::error_code ignored;
      if (self->connection) self->connection->close(ignored);
    });
  }
};

// Each accepted callback connection is read on its own, so one that is slow
// to send its request holds up neither the others nor the wait; only what it
// decides reaches the task. The callback carries no token of its own, so it
// counts as admitted.
asio::awaitable<void> hand_over(asio::ip::tcp::socket socket, std::shared_ptr<base::net::Ticket> ticket,
                                std::shared_ptr<LoginTask> t, std::string state) {
  ticket->authenticated();
  auto held = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
  auto outcome = co_await handle_sign_in_callback(*held, state, CallbackStyle::desktop);
  // An undecided connection goes no further, so the wait goes on for the next one.
  if (outcome.kind == CallbackOutcome::Kind::keep_waiting || t->aborted) co_return;  // closed here
  // The receiver takes a set error code as the end of listening, so a real outcome travels with an
  // empty one. The result of the send is dropped: on a closed channel nobody is left to answer the
  // browser.
  const boost::system::error_code none;
  // Named, not a temporary of the awaited call (g++ 12 destroys those twice).
  CallbackRead read{std::move(outcome), std::move(held)};
  (void)co_await t->arrivals.async_send(none, std::move(read), asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> accept_callbacks(std::shared_ptr<LoginTask> t, std::string state) {
  base::net::AcceptOptions options;
  options.name = "sign-in callback listener";
  // Puts the connections on the task's strand, in turn with the wait and with the close that abort
  // posts.
  options.connection_executor = [ex = t->strand] { return asio::any_io_executor(ex); };
  // Named, not temporaries of the awaited call (g++ 12 destroys those
  // twice).
  auto admission = base::net::Admission::make(loopback_limits(16));
  // A plain lambda that returns hand_over's coroutine: `t` and `state` are copied into the
  // coroutine's parameters, so it does not depend on the lambda staying alive.
  base::net::ConnectionHandler handler = [t, state](asio::ip::tcp::socket s,
                                                    std::shared_ptr<base::net::Ticket> ticket) {
    return hand_over(std::move(s), std::move(ticket), t, state);
  };
  // The loop gets a copy of the pointer; the task keeps its own, through which stop_listening
  // closes the same acceptor.
  auto acceptor = t->acceptor;
  co_await base::net::accept_loop(std::move(acceptor), std::move(admission), std::move(handler), std::move(options));
}

// `idle` stands both for no sign-in and for one that succeeded; `text` is filled only for
// `failed`.
struct LoginStatus {
  enum class Kind { idle, pending, failed };
  Kind kind = Kind::idle;
  std::string text;
};

// The service's one sign-in state, for its whole life.
struct PendingLogin {
  std::mutex mu;
  LoginStatus status;
  // Stays set after the task has ended, until a cancel clears it or the next start replaces it.
  std::shared_ptr<LoginTask> task;
};

// Never freed, so a coroutine still running while the process shuts down finds the mutex alive.
PendingLogin& pending() {
  static auto* p = new PendingLogin();
  return *p;
}

// Records the outcome of `task` unless it was aborted or replaced.
void record(const std::shared_ptr<LoginTask>& task, LoginStatus status) {
  auto& p = pending();
  std::lock_guard lock(p.mu);
  // Tested under the same lock that cancel and start hold while they abort and replace, so a late
  // outcome cannot overwrite the status of a newer sign-in.
  if (task->aborted || p.task != task) return;
  p.status = std::move(status);
}

LoginStatus failed(std::string text) { return {LoginStatus::Kind::failed, std::move(text)}; }

// Runs after the outcome was recorded, so the status is settled by the time the browser shows the
// page.
asio::awaitable<void> send_and_close(std::shared_ptr<LoginTask> t, int status, std::string page) {
  if (t->connection) {
    (void)co_await send_sign_in_page(*t->connection, status, std::move(page));
    boost::system::error_code ignored;
    t->connection->close(ignored);
  }
  t->stop_listening();
}

asio::awaitable<void> desktop_login_wait(std::shared_ptr<LoginTask> t, std::string state, std::string device,
                                         std::chrono::seconds limit) {
  // Bounds the wait for the callback only; the exchange and the install are not measured against
  // it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(t->strand);
  std::string code;
  for (;;) {
    timer.expires_at(deadline);
    // The first side to finish cancels the other: index 0 is the receive, index 1 the timer.
    // as_tuple turns errors into values; without it a closed channel would throw, and `||` would
    // count that side as failed and keep waiting for the timer.
    auto first = co_await (t->arrivals.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (t->aborted) co_return;
    // The deadline passed, or listening ended.
    if (first.index() == 1 || std::get<0>(std::get<0>(first))) {
      record(t, failed(i18n_translate_owned("sign-in timed out; start again")));
      t->stop_listening();
      co_return;
    }
    CallbackRead read = std::move(std::get<1>(std::get<0>(first)));
    // Stored before the exchange begins, so that an abort during it can close the browser's
    // connection.
    t->connection.emplace(std::move(*read.socket));
    // For another kind of outcome the code stays empty, which is treated below as not approved.
    if (read.outcome.kind == CallbackOutcome::Kind::code) code = std::move(read.outcome.code);
    break;
  }

  std::optional<std::string> error;
  if (code.empty()) {
    error = i18n_translate_owned("sign-in was not approved");
  } else {
    auto exchanged = co_await account_site_exchange(code, state);
    if (t->aborted) co_return;
    if (!exchanged) {
      error = exchanged.error().full();
    } else {
      // The job runs apart from this coroutine, so it holds its own reference to the task and owns
      // the exchanged values.
      auto job = rt_spawn([t, e = std::move(*exchanged)]() mutable -> base::Status {
        // An abort that came during the exchange installs nothing.
        if (t->aborted) return base::Error("aborted");
        return credential_install_if_signed_out(e.server, e.credential, e.account, /*host=*/true,
                                                i18n_translate_owned("already signed in; sign out first"));
      });
      auto installed = co_await job.async_wait(asio::use_awaitable);
      if (t->aborted) co_return;
      // Two layers: no value means the job never gave a result, while a value carries the
      // install's own status.
      if (!installed)
        error = "the agent runtime stopped";
      else if (!installed->ok())
        error = installed->error().full();
    }
  }
  if (error) {
    record(t, failed(*error));
    std::string page = i18n_translate_fmt("Sign-in failed: {err}", {{"err", *error}});
    co_await send_and_close(t, 200, std::move(page));
    co_return;
  }
  // Success goes back to Idle; only a failure stays visible in the status until the next start or
  // cancel.
  record(t, LoginStatus{});
  const std::string name = device.empty() ? i18n_translate_owned("this device") : device;
  std::string page = i18n_translate_fmt("Signed in as {name}. You can return to Mirvane.", {{"name", name}});
  co_await send_and_close(t, 200, std::move(page));
}

}  // namespace

codec::Value login_status_json() {
  auto& p = pending();
  // Held to the end, since the failed case reads the text after the switch.
  std::lock_guard lock(p.mu);
  switch (p.status.kind) {
    case LoginStatus::Kind::idle: return codec::Value("Idle");
    case LoginStatus::Kind::pending: return codec::Value("Pending");
    case LoginStatus::Kind::failed: break;
  }
  codec::Value v = codec::Value::object();
  v.set("Failed", codec::Value(p.status.text));
  return v;
}

void login_cancel() {
  auto& p = pending();
  std::lock_guard lock(p.mu);
  // abort only sets a flag and posts, so nothing waits or takes this mutex again while it is held.
  if (p.task) p.task->abort(p.task);
  p.task.reset();
  p.status = LoginStatus{};
}

// Cancelling first means that a start which then fails leaves the status Idle and not the previous
// failure; such errors go to the caller and are not recorded.
asio::awaitable<base::Result<codec::Value>> desktop_login_start(std::chrono::seconds limit) {
  login_cancel();
  std::string state = new_sign_in_state();
  std::string device = host_name();
  auto task = std::make_shared<LoginTask>(base::agent_runtime().executor());
  // Port 0 lets the system choose a free port, which is read back below because the address must
  // name it.
  const asio::ip::tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  if (auto st = base::net::open_listening(*task->acceptor, loopback); !st)
    co_return base::Error("cannot listen for the sign-in callback on 127.0.0.1: " + st.error().full());
  boost::system::error_code ec;
  const uint16_t port = task->acceptor->local_endpoint(ec).port();
  if (ec) co_return base::Error("cannot read the sign-in callback's port: " + ec.message());
  auto address = sign_in_address(account_site_url(), port, state, device);
  if (!address) co_return std::move(address).error();

  auto& p = pending();
  {
    // Pending is recorded before the task can record its outcome.
    std::lock_guard lock(p.mu);
    // Another start may have recorded its task since the cancel above; the last one to take the
    // lock wins.
    if (p.task) p.task->abort(p.task);
    p.task = task;
    p.status = LoginStatus{LoginStatus::Kind::pending, {}};
    // `state` is copied here and moved on the next spawn, so the two must keep this order.
    asio::co_spawn(task->strand, accept_callbacks(task, state), asio::detached);
    asio::co_spawn(task->strand, desktop_login_wait(task, std::move(state), std::move(device), limit),
                   asio::detached);
  }
  co_return codec::Value(std::move(*address));
}

}  // namespace mirvane::core::remote
