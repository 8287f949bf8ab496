#include "core/serve/control/server_invitation.h"

#include "base/codec/writer.h"
#include "base/net/asio_names.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/peer_store.h"
#include "core/links/peer/peer_tickets.h"
#include "core/links/peer/relay_road.h"
#include "core/serve/control/device_admin.h"
#include "core/links/remote/relay_hosting.h"
#include "core/links/remote/relay_join.h"
#include "core/model/rt.h"
#include "core/links/ssh/bootstrap.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/ssh/ssh_run.h"
#include "wumbra/relay/relay_client.h"

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>

namespace mirvane::core::remote {

namespace codec = base::codec;

namespace {

constexpr char kScript[] =
    "export MIRVANE_HOME=\"$HOME/.mirvane\"\n"
    "bin=\"$MIRVANE_HOME/remote/mirvane\"\n"
    "if [ ! -x \"$bin\" ]; then bin=$(command -v mirvane || echo "
    "/Applications/Mirvane.app/Contents/MacOS/mirvane); fi\n"
    "exec \"$bin\" service enroll-ssh";

constexpr auto kRemoteLimit = std::chrono::seconds(360);

std::string without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

base::Result<std::string> text_member(const codec::Value& params, std::string_view key) {
  const codec::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_string()) return base::Error(std::string(key) + " is required");
  return v->as_string();
}

base::Error relay_failure(const wumbra::RelayError& e) { return e.error; }

// Only one enrolment at a time, in arrival order: a one-slot channel whose
// token is the lock held.
using Slot = asio::experimental::channel<void(boost::system::error_code)>;

std::shared_ptr<Slot> enrolment_lock(const asio::any_io_executor& ex) {
  static std::mutex mu;
  static auto* slot = new std::shared_ptr<Slot>;
  std::lock_guard lock(mu);
  if (!*slot) *slot = std::make_shared<Slot>(ex, 1);
  return *slot;
}

struct Held {
  std::shared_ptr<Slot> slot;
  bool acquired = false;
  ~Held() {
    if (acquired) slot->try_receive([](boost::system::error_code) {});
  }
};

// A job on the blocking pool; "the agent runtime stopped" when it never ran.
template <class F>
asio::awaitable<base::Status> blocking_status(F fn) {
  auto job = rt_spawn(std::move(fn));
  auto done = co_await job.async_wait(asio::use_awaitable);
  if (!done) co_return base::Error("the agent runtime stopped");
  co_return std::move(*done);
}

// Step 5 of an enrolment: a credential is held for this server and account.
// None when the relay no longer accepts it (a new device is claimed then).
asio::awaitable<std::optional<base::Result<codec::Value>>> keep_held(const Account& previous,
                                                                    std::string server,
                                                                    std::string account_id) {
  using Out = std::optional<base::Result<codec::Value>>;
  auto client = wumbra::relay_client_create(server, previous.credential);
  if (!client) co_return Out(relay_failure(client.error()));
  auto who = co_await wumbra::relay_whoami(*client);
  if (!who) {
    if (who.error().kind == wumbra::RelayErrorKind::api && who.error().status == 401) co_return std::nullopt;
    co_return Out(relay_failure(who.error()));
  }
  if (who->account_id != account_id || who->device_id != previous.credential.device_id)
    co_return Out(base::Error("the relay identity differs from the credentials saved on this server"));
  if (auto s = enrolment_recheck(held_account(), server, account_id, previous, account_sharing_refusal()); !s)
    co_return Out(std::move(s).error());
  auto changed = peer::peer_store().allow_account_devices();
  if (!changed) co_return Out(std::move(changed).error());
  if (*changed || host_status().kind != HostStatus::Kind::on) peer::relay_restart_hosting_if_signed_in();
  co_return Out(codec::Value(who->device_id));
}

// Steps 7 and 8: the claimed credential checked and stored, or the claim
// undone.
asio::awaitable<base::Status> store_claimed(const wumbra::DeviceCredential& cred, const std::string& server,
                                            const std::string& account_id,
                                            const std::optional<Account>& previous) {
  if (cred.account_id != account_id) co_return base::Error("the invitation belongs to another account");
  Account record;
  record.server = without_trailing_slashes(server);
  record.credential = cred;
  record.host = true;
  auto job = [record, server, account_id, previous]() -> base::Status {
    return credential_store_checked(record, [&](const std::optional<Account>& held) {
      return enrolment_recheck(held, server, account_id, previous, account_sharing_refusal());
    });
  };
  base::Status stored = co_await blocking_status(std::move(job));
  co_return stored;
}

}  // namespace

void server_invitation_write(const ServerInvitation& inv, std::string& out) {
  out += "{\"server\":";
  base::codec::append_json_string(out, inv.server);
  out += ",\"account_id\":";
  base::codec::append_json_string(out, inv.account_id);
  out += ",\"code\":";
  base::codec::append_json_string(out, inv.code);
  out += ",\"expires_at\":";
  out += std::to_string(inv.expires_at);
  out += '}';
}

std::string_view enroll_ssh_script() { return kScript; }

base::Result<std::optional<Account>> enrolment_precheck(const std::optional<Account>& held,
                                                        std::string_view server,
                                                        std::string_view account_id,
                                                        const std::optional<std::string>& sharing_refusal) {
  if (sharing_refusal) return base::Error(*sharing_refusal);
  if (!held) return std::optional<Account>();
  if (without_trailing_slashes(held->server) == without_trailing_slashes(server) &&
      held->credential.account_id == account_id)
    return held;
  return base::Error("this server is already linked to another account");
}

base::Status enrolment_recheck(const std::optional<Account>& held, std::string_view server,
                               std::string_view account_id, const std::optional<Account>& previous,
                               const std::optional<std::string>& sharing_refusal) {
  MIRVANE_TRY(current, enrolment_precheck(held, server, account_id, sharing_refusal));
  const bool same = (!current && !previous) ||
                    (current && previous && current->credential.device_id == previous->credential.device_id);
  if (!same) return base::Error("the signed-in device changed while enrolling");
  return base::ok_status();
}

asio::awaitable<base::Result<codec::Value>> ssh_share_method(codec::Value params) {
  auto id = text_member(params, "id");
  if (!id) co_return std::move(id).error();
  const std::string device = "ssh:" + *id;
  auto before = ssh_server_for_device(device);
  if (!before) co_return err_ssh_server_removed();
  {
    SshLinkResult link = co_await bootstrap_ssh_server(device, SshServiceKind::Sync);
    if (auto* e = std::get_if<SshError>(&link)) co_return std::move(e->error);
  }
  auto after = ssh_server_for_device(device);
  if (!after || !ssh_server_same_target(*before, *after))
    co_return base::Error("the SSH server changed during setup");
  auto client = relay_client();
  if (!client) co_return std::move(client).error();
  const auto& relay_base = (*client)->base();
  const std::string device_id = (*client)->credential().device_id;
  const std::string account_id = (*client)->credential().account_id;
  if (!relay_base.username().empty() || !relay_base.password().empty() || relay_base.query() ||
      relay_base.fragment())
    co_return base::Error("a relay invitation needs a base URL without credentials, query, or fragment");
  auto code = co_await wumbra::relay_create_pairing_code(*client);
  if (!code) co_return relay_failure(code.error());
  auto identity = relay_device_identity();
  if (!identity || identity->second != device_id)
    co_return base::Error("the signed-in device changed while creating the invitation");
  std::string server = relay_base.href();
  if (server.empty() || server.back() != '/') server.push_back('/');
  std::string invitation;
  ServerInvitation inv;
  inv.server = server;
  inv.account_id = account_id;
  inv.code = code->code;
  inv.expires_at = code->expires_at;
  server_invitation_write(inv, invitation);
  std::string script(kScript);
  const std::chrono::milliseconds limit = kRemoteLimit;
  auto out = co_await ssh_run(std::move(*after), std::move(script), std::move(invitation), limit);
  if (!out) co_return std::move(out).error();
  std::string_view answer = *out;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!answer.empty() && space(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && space(answer.back())) answer.remove_suffix(1);
  co_return codec::Value(std::string(answer));
}

asio::awaitable<base::Result<codec::Value>> enroll_ssh_method(codec::Value params) {
  auto server = text_member(params, "server");
  if (!server) co_return std::move(server).error();
  auto account_id = text_member(params, "account_id");
  if (!account_id) co_return std::move(account_id).error();
  auto code = text_member(params, "code");
  if (!code) co_return std::move(code).error();

  auto ex = co_await asio::this_coro::executor;
  Held lock{enrolment_lock(ex)};
  co_await lock.slot->async_send(boost::system::error_code{}, asio::use_awaitable);
  lock.acquired = true;

  auto checked = enrolment_precheck(held_account(), *server, *account_id, account_sharing_refusal());
  if (!checked) co_return std::move(checked).error();
  const std::optional<Account> previous = std::move(checked).value();
  if (previous) {
    auto kept = co_await keep_held(*previous, *server, *account_id);
    if (kept) co_return std::move(*kept);
  }

  std::string name = host_name();
  std::string app = "mirvane";
  auto claimed = co_await wumbra::relay_claim_device(*server, *code, std::move(name), std::move(app));
  if (!claimed) {
    const auto& e = claimed.error();
    if (e.kind == wumbra::RelayErrorKind::api && e.status == 404)
      co_return base::Error(i18n_translate_owned(
          "The invitation is invalid, used, or expired. Generate a new command in Settings \u2192 Devices."));
    co_return relay_failure(e);
  }
  const wumbra::DeviceCredential cred = std::move(*claimed);
  auto stored = co_await store_claimed(cred, *server, *account_id, previous);
  if (!stored) {
    if (auto undo = wumbra::relay_client_create(*server, cred); undo) {
      auto removed = co_await wumbra::relay_remove_device(*undo, cred.device_id);
      (void)removed;
    }
    co_return std::move(stored).error();
  }
  auto allowed = peer::peer_store().allow_account_devices();
  peer::peer_reset_tickets();
  relay_restart_hosting();
  if (!allowed) co_return std::move(allowed).error();
  co_return codec::Value(cred.device_id);
}

}  // namespace mirvane::core::remote
