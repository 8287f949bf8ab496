#include "core/links/remote/relay_hosting.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_request.h"
#include "core/links/peer/peer_store.h"
#include "core/model/process_flags.h"
#include "core/links/remote/account_state.h"
#include "core/links/remote/relay_refresh.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt.h"
#include "core/links/listen/sync_listener.h"
#include "wumbra/relay/e2e_stream.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>


namespace mirvane::core::remote {

using Clock = std::chrono::steady_clock;

namespace {

constexpr char kEcho[] = "echo";
constexpr char kServerMarker[] = "mirvane.server";
constexpr char kDirectMarker[] = "mirvane.direct";
constexpr char kHostMarker[] = "mirvane.host";
constexpr char kAgentService[] = "zorbel";
constexpr char kSyncService[] = "mirvane";
constexpr char kPtyService[] = "mirvane.pty";
constexpr char kBrowserService[] = "mirvane.browser";

// The sync listener's relay address with its path replaced by `path`.
base::Result<std::string> relay_sync_route(std::string_view path) {
  MIRVANE_TRY(url, sync_listener_address(SyncCarrier::relay));
  auto at = url.find("/sync?");
  if (at == std::string::npos) return base::Error("the sync listener's address has no /sync route");
  return url.substr(0, at) + std::string(path) + url.substr(at + 5);
}

void accept_e2e(std::shared_ptr<wumbra::ByteStream> stream, std::string origin) {
  asio::co_spawn(asio::make_strand(base::agent_runtime().executor()),
                 peer::handle_relay_peer_stream(std::move(stream), std::move(origin)),
                 asio::detached);
}

// Waits `delay`; true when `cancel` fired first.
asio::awaitable<bool> sleep_or_cancel(Clock::duration delay, wumbra::HostCancel cancel) {
  auto ex = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(ex, delay);
  const int sub = cancel.subscribe([ex, timer] { asio::post(ex, [timer] { timer->cancel(); }); });
  boost::system::error_code ec;
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  cancel.unsubscribe(sub);
  co_return cancel.fired();
}

// One attempt's end: none when it ended because of the token, else the
// error text and whether it is a credential conflict.
struct AttemptEnd {
  std::string text;
  bool conflict = false;
};

asio::awaitable<std::optional<AttemptEnd>> publish_and_host(wumbra::RelayClientRef client,
                                                            wumbra::HostCancel cancel) {
  auto job = rt_spawn([] { return relay_hosted_services(relay_service_plan(current_publish_settings())); });
  auto gathered = co_await job.async_wait(asio::use_awaitable);
  if (cancel.fired()) co_return std::nullopt;
  if (!gathered) co_return AttemptEnd{"the agent runtime stopped", false};
  if (!gathered->ok()) co_return AttemptEnd{gathered->error().full(), false};
  auto final = co_await wumbra::relay_host(client, std::move(**gathered), cancel);
  if (!final) co_return std::nullopt;
  co_return AttemptEnd{final->error.full(), final->kind == wumbra::HostFinalKind::conflict};
}

asio::awaitable<void> run_relay_connection(wumbra::RelayClientRef client, wumbra::HostCancel cancel,
                                           std::shared_ptr<base::OneShotReceiver<base::Unit>> previous,
                                           std::shared_ptr<base::OneShotSender<base::Unit>> end, HostingTimes times) {
  if (previous) (void)co_await previous->async_receive(asio::use_awaitable);
  std::size_t retries = 0;
  for (;;) {
    const auto start = Clock::now();
    if (cancel.fired()) break;
    auto ended = co_await publish_and_host(client, cancel);
    if (!ended || cancel.fired()) break;
    base::diag("the relay connection stopped: " + ended->text);
    // Until the relay lists the devices again, none of them is known to be
    // online (a credential conflict is an answer of the relay).
    if (!ended->conflict)
      relay_devices_mark_unreachable(
          i18n_translate_fmt("the relay connection stopped: {reason}", {{"reason", ended->text}}));
    bool give_up = !ended->conflict;
    if (!give_up) {
      if (Clock::now() - start > times.retry_window) retries = 0;
      if (retries >= times.conflict_delays.size()) give_up = true;
    }
    if (give_up) {
      with_host_slot([&](HostSlot& slot) {
        if (cancel.fired()) return;
        slot.status = HostStatus{HostStatus::Kind::failed, ended->text};
        slot.cancel.reset();
      });
      break;
    }
    const auto delay = times.conflict_delays[retries++];
    const bool cancelled = co_await sleep_or_cancel(delay, cancel);
    if (cancelled) break;
  }
  end->send(base::Unit{});
}

}  // namespace

std::vector<std::string> relay_service_plan(const PublishSettings& s) {
  std::vector<std::string> out = {kEcho, "mirvane.id." + s.identity_digits};
  if (s.server_build) out.emplace_back(kServerMarker);
  if (s.e2e_bound) {
    out.emplace_back(wumbra::kE2eService);
    if (!s.strict) out.emplace_back(kDirectMarker);
  }
  if (s.share == 1) {
    out.emplace_back(kHostMarker);
    if (!s.strict) {
      out.emplace_back(kAgentService);
      out.emplace_back(kSyncService);
      out.emplace_back(kPtyService);
      out.emplace_back(kBrowserService);
    }
  }
  return out;
}

std::string relay_identity_service_name() {
  std::string id = peer::peer_device_id(peer::load_or_create_identity().public_key);
  if (id.starts_with("peer:")) id.erase(0, 5);
  return "mirvane.id." + id;
}

PublishSettings current_publish_settings() {
  auto& store = peer::peer_store();
  PublishSettings s;
  s.identity_digits = relay_identity_service_name().substr(11);
  s.server_build = is_server_build();
  s.e2e_bound = store.listen_port().has_value();
  s.strict = store.strict();
  s.share = store.share_mode();
  return s;
}

base::Result<std::vector<wumbra::HostedService>> relay_hosted_services(
    const std::vector<std::string>& plan) {
  std::vector<wumbra::HostedService> out;
  for (const auto& name : plan) {
    if (name == wumbra::kE2eService) {
      MIRVANE_TRY(s, wumbra::hosted_service_in_process(name, wumbra::InProcessTarget{accept_e2e}));
      out.push_back(std::move(s));
    } else if (name == kAgentService || name == kSyncService || name == kPtyService || name == kBrowserService) {
      const char* path = name == kAgentService  ? "/zorbel"
                         : name == kSyncService ? "/sync"
                         : name == kPtyService  ? "/pty"
                                                : "/browser";
      MIRVANE_TRY(url, relay_sync_route(path));
      MIRVANE_TRY(s, wumbra::hosted_service_ws(name, url));
      out.push_back(std::move(s));
    } else {
      MIRVANE_TRY(s, wumbra::hosted_service_echo(name));
      out.push_back(std::move(s));
    }
  }
  return out;
}

void relay_restart_hosting(HostingTimes times) {
  relay_stop_hosting();
  auto client = relay_client();
  if (!client) {
    std::string text = client.error().full();
    with_host_slot([&](HostSlot& slot) { slot.status = HostStatus{HostStatus::Kind::failed, text}; });
    return;
  }
  wumbra::HostCancel cancel;
  with_host_slot([&](HostSlot& slot) {
    slot.status = HostStatus{HostStatus::Kind::on, {}};
    if (slot.cancel) slot.cancel->fire();
    slot.cancel = cancel;
    std::shared_ptr<base::OneShotReceiver<base::Unit>> previous;
    if (slot.task_end) previous = std::make_shared<base::OneShotReceiver<base::Unit>>(std::move(*slot.task_end));
    auto [tx, rx] = base::make_oneshot<base::Unit>();
    slot.task_end.emplace(std::move(rx));
    asio::co_spawn(asio::make_strand(base::agent_runtime().executor()),
                   run_relay_connection(*client, cancel, std::move(previous),
                                        std::make_shared<base::OneShotSender<base::Unit>>(std::move(tx)),
                                        std::move(times)),
                   asio::detached);
  });
}

}  // namespace mirvane::core::remote
