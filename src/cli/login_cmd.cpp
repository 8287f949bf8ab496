#include "cli/login_cmd.h"

#include "base/codec/value.h"
#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/options.h"
#include "base/runtime.h"
#include "cli/cli_output.h"
#include "cli/command_usage.h"
#include "core/links/admission/listener_admission.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/links/remote/account_state.h"
#include "core/serve/control/login_completion.h"
#include "core/links/remote/relay_join.h"
#include "core/links/remote/sign_in_callback.h"
#include "core/links/remote/sign_in_text.h"
#include "core/links/remote/site_exchange.h"
#include "core/links/service/engine_lock.h"
#include "platform/open_url.h"
#include "platform/process.h"
#include "wumbra/relay/relay_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

namespace mirvane::cli {

namespace remote = core::remote;

namespace {

constexpr auto kSignInLimit = std::chrono::seconds(600);
const auto& kSite = *new std::string(remote::kAccountSiteName);

// What the waiting sign-in reacts to, one at a time, in arrival order.
struct DeadlinePassed {};
struct StdinLine {
  std::optional<std::string> line;  // none: standard input ended
};
// A callback connection read and judged; it is still open when it brought
// the code (the result page goes to it).
struct CallbackRead {
  remote::CallbackOutcome outcome;
  std::shared_ptr<asio::ip::tcp::socket> socket;
};
using WaitEvent = std::variant<std::monostate, DeadlinePassed, CallbackRead, StdinLine>;
using EventChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, WaitEvent)>;

// Everything of the wait lives on the flow's strand.
struct Waiting {
  Waiting(asio::any_io_executor ex, std::string sign_in_state)
      : strand(ex), acceptor(ex), deadline(ex), events(ex, 16), state(std::move(sign_in_state)) {}
  asio::any_io_executor strand;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer deadline;
  EventChannel events;
  const std::string state;
};

// Each accepted callback connection is read on its own, so one that is slow
// to send its request holds up neither the others nor the wait; only what it
// decides reaches the wait. The callback carries no token of its own, so it
// counts as admitted.
asio::awaitable<void> hand_over(asio::ip::tcp::socket socket, std::shared_ptr<base::net::Ticket> ticket,
                                std::shared_ptr<Waiting> w) {
  ticket->authenticated();
  auto held = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
  auto outcome = co_await remote::handle_sign_in_callback(*held, w->state);
  if (outcome.kind == remote::CallbackOutcome::Kind::keep_waiting) co_return;  // closed here
  const boost::system::error_code none;
  WaitEvent event(CallbackRead{std::move(outcome), std::move(held)});
  (void)co_await w->events.async_send(none, std::move(event), asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> accept_callbacks(std::shared_ptr<Waiting> w) {
  base::net::AcceptOptions options;
  options.name = "sign-in callback listener";
  options.connection_executor = [ex = w->strand] { return ex; };
  // Named, not temporaries of the awaited call (g++ 12 destroys those
  // twice).
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor(w, &w->acceptor);
  auto admission = base::net::Admission::make(core::loopback_limits(16));
  base::net::ConnectionHandler handler = [w](asio::ip::tcp::socket s, std::shared_ptr<base::net::Ticket> t) {
    return hand_over(std::move(s), std::move(t), w);
  };
  co_await base::net::accept_loop(std::move(acceptor), std::move(admission), std::move(handler), std::move(options));
}

asio::awaitable<void> deadline_watch(std::shared_ptr<Waiting> w) {
  auto [ec] = co_await w->deadline.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  const boost::system::error_code none;
  WaitEvent event(DeadlinePassed{});
  auto [sent] = co_await w->events.async_send(none, std::move(event), asio::as_tuple(asio::use_awaitable));
  (void)sent;
}

// One detached thread reads standard input a line at a time (terminator
// kept) and sends each line, then the end; it stops when the sign-in no
// longer listens.
void start_stdin_reader(std::shared_ptr<Waiting> w) {
  std::thread([w] {
    auto send = [&](StdinLine line) {
      try {
        w->events.async_send(boost::system::error_code(), WaitEvent(std::move(line)), asio::use_future).get();
        return true;
      } catch (const std::exception&) {
        return false;
      }
    };
    char* buf = nullptr;
    size_t cap = 0;
    for (;;) {
      const ssize_t n = ::getline(&buf, &cap, stdin);
      if (n < 0) break;
      if (!send(StdinLine{std::string(buf, static_cast<size_t>(n))})) {
        std::free(buf);
        return;
      }
    }
    std::free(buf);
    send(StdinLine{});
  }).detach();
}

void prompt() {
  print_out("> ");
  std::fflush(stdout);
}

// The account label of a stored or served sign-in, when this machine is
// signed in; any failure counts as not signed in.
std::optional<std::string> signed_in_label(bool through_service) {
  if (through_service) {
    auto state = core::local_service_call("devices.state", base::codec::Value());
    if (!state.ok() || !state->is_object()) return std::nullopt;
    const auto* account = state->find("account");
    if (!account || !account->is_object()) return std::nullopt;
    if (const auto* name = account->find("account"); name && name->is_string()) return name->as_string();
    if (const auto* id = account->find("device_id"); id && id->is_string()) return id->as_string();
    return std::nullopt;
  }
  auto stored = remote::credential_read(core::app_home_dir());
  if (!stored) return std::nullopt;
  auto client = wumbra::relay_client_create(stored->server, stored->credential);
  if (!client) return std::nullopt;
  auto asked = asio::co_spawn(base::agent_runtime().executor(), wumbra::relay_whoami(*client), asio::use_future);
  try {
    if (!asked.get()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return stored->account ? *stored->account : stored->credential.device_id;
}

asio::awaitable<base::Status> login_flow(bool force, bool through_service) {
  const std::string state = remote::new_sign_in_state();
  const std::string device = remote::host_name();
  auto executor = co_await asio::this_coro::executor;
  auto w = std::make_shared<Waiting>(executor, state);

  const asio::ip::tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  if (auto st = base::net::open_listening(w->acceptor, loopback); !st)
    co_return base::Error("cannot listen for the sign-in callback on 127.0.0.1: " + st.error().full());
  boost::system::error_code ec;
  const uint16_t port = w->acceptor.local_endpoint(ec).port();
  if (ec) co_return base::Error("cannot read the sign-in callback's port: " + ec.message());
  auto address = remote::sign_in_address(remote::account_site_url(), port, state, device);
  if (!address) co_return std::move(address).error();

  print_out("\nOpen this URL in your browser to sign in with " + kSite + ":\n\n  " + *address + "\n\n");
  print_out("Sign in with the same " + kSite + " account used on your desktop app.\n");
  print_out("If this is a remote server without a local browser, approve access in your\n");
  print_out("computer's browser, then paste the redirected URL (or code) here and press Enter:\n");
  prompt();
  if (!platform::get_env("SSH_CONNECTION") && !platform::get_env("SSH_TTY"))
    (void)platform::open_in_default_browser(*address);

  start_stdin_reader(w);
  w->deadline.expires_after(kSignInLimit);
  asio::co_spawn(w->strand, accept_callbacks(w), asio::detached);
  asio::co_spawn(w->strand, deadline_watch(w), asio::detached);
  struct Stop {
    std::shared_ptr<Waiting> w;
    ~Stop() {
      boost::system::error_code ignored;
      w->acceptor.close(ignored);
      w->deadline.cancel();
      w->events.close();
    }
  } stop{w};

  std::shared_ptr<asio::ip::tcp::socket> callback;
  std::string code;
  for (;;) {
    auto [rec, event] = co_await w->events.async_receive(asio::as_tuple(asio::use_awaitable));
    if (rec) co_return base::Error("the sign-in stopped: " + rec.message());
    if (std::holds_alternative<DeadlinePassed>(event))
      co_return base::Error("Sign-in timed out. Run `mirvane login` to try again.");
    if (auto* read = std::get_if<CallbackRead>(&event)) {
      if (read->outcome.kind == remote::CallbackOutcome::Kind::not_approved)
        co_return base::Error("sign-in was not approved");
      code = std::move(read->outcome.code);
      callback = std::move(read->socket);
      break;
    }
    if (auto* typed = std::get_if<StdinLine>(&event)) {
      if (!typed->line) continue;  // standard input ended: the other roads remain
      auto pasted = remote::parse_pasted_sign_in(*typed->line, state);
      if (!pasted) {
        print_err("mirvane: " + pasted.error().full() + "\n");
        prompt();
        continue;
      }
      if (!*pasted) {
        prompt();
        continue;
      }
      code = std::move(**pasted);
      break;
    }
  }

  auto completed = co_await remote::login_completion(code, state, force, through_service);
  if (callback) {
    const int status = completed ? 200 : 500;
    std::string page = completed ? remote::signed_in_page_text(device)
                                 : remote::sign_in_failed_page_text(completed.error().full());
    (void)co_await remote::send_sign_in_page(*callback, status, std::move(page));
    boost::system::error_code ignored;
    callback->close(ignored);
  }
  if (!completed) co_return std::move(completed).error();
  std::string done = callback ? "\nSigned in to " : "Signed in to ";
  done += kSite;
  if (*completed) done += " (" + **completed + ")";
  done += " as " + device + ".\n";
  done += "This machine will appear in Settings \u2192 Devices in Mirvane.\n";
  print_out(done);
  co_return base::ok_status();
}

// Carries the flow's status out (a Status of the coroutine's frame).
asio::awaitable<std::optional<base::Status>> login_task(bool force, bool through_service) {
  co_return co_await login_flow(force, through_service);
}

}  // namespace

int login_command(const std::vector<std::string>& args) {
  // Every other word, text or not, is an unknown option.
  enum { kForce, kHelp };
  static const auto& kOptions = *new std::vector<base::DeclaredOption>{
      {kForce, {"--force", "-f"}}, {kHelp, {"-h", "--help"}, false, false, {}, true}};
  static const base::OptionGrammar kGrammar{kOptions, false, false, base::UnknownOption::error, false,
                                            [](std::string_view) { return true; }};
  bool force = false;
  base::OptionReader reader(args, kGrammar, 1);
  while (auto item = reader.next()) {
    if (item->is_error()) {
      // The first word that is not a force word decides, a later --help
      // included; one usage line follows.
      print_err("mirvane: " + core::i18n_translate_fmt("unknown option '{word}'", {{"word", item->word}}) +
                "\nusage: mirvane login [--force]\n");
      return 2;
    }
    if (item->id == kHelp) {
      print_out("usage: mirvane login [--force]\n\nSign in with your " + kSite +
                " account to connect this machine.\n");
      return 0;
    }
    force = true;
  }
  // Without the engine lock another process (as a rule the service) owns
  // the app home, and the service completes the sign-in.
  auto lock = core::engine_lock_acquire();
  const bool through_service = !lock.ok();
  if (!force) {
    if (auto label = signed_in_label(through_service)) {
      print_out("Already signed in to " + kSite + " (" + *label +
                "). Use `mirvane login --force` to sign in again.\n");
      return 0;
    }
  }
  auto done = asio::co_spawn(asio::make_strand(base::agent_runtime().executor()),
                             login_task(force, through_service), asio::use_future);
  std::optional<base::Status> status;
  try {
    status = done.get();
  } catch (const std::exception& e) {
    status = base::Status(base::Error(std::string("the sign-in failed: ") + e.what()));
  }
  if (!status) status = base::Status(base::Error("the agent runtime stopped"));
  if (!status->ok()) {
    print_cli_error(status->error());
    return 1;
  }
  return 0;
}

}  // namespace mirvane::cli
