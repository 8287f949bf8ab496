#include "core/serve/control/login_completion.h"

#include "base/net/asio_names.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/peer/peer_store.h"
#include "core/model/process_flags.h"
#include "core/links/remote/account_state.h"
#include "core/serve/control/device_admin.h"
#include "core/links/remote/site_exchange.h"
#include "core/model/rt.h"

#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core::remote {

namespace codec = base::codec;

base::Result<std::optional<std::string>> status_account(const codec::Value& reply) {
  const codec::Value* account = nullptr;
  if (reply.is_object()) {
    account = reply.find("account");
  } else if (reply.is_array()) {
    const auto& items = reply.as_array();
    if (items.size() != 4)
      return base::Error("invalid length " + std::to_string(items.size()) + ", expected 4 elements");
    account = &items[2];
  } else {
    return base::Error("invalid type: the service's answer is not an account status");
  }
  if (!account || account->is_null()) return std::optional<std::string>();
  if (!account->is_string()) return base::Error("invalid type: account is not a string");
  return std::optional<std::string>(account->as_string());
}

namespace {

base::Result<std::optional<std::string>> complete_through_service(const std::string& code,
                                                                  const std::string& state, bool force) {
  codec::Value params = codec::Value::object();
  params.set("code", codec::Value(code));
  params.set("state", codec::Value(state));
  params.set("host", codec::Value(true));
  params.set("force", codec::Value(force));
  MIRVANE_TRY(reply, local_service_call("devices.complete_login", params));
  return status_account(reply);
}

}  // namespace

asio::awaitable<base::Result<std::optional<std::string>>> login_completion(std::string code, std::string state,
                                                                          bool force, bool through_service) {
  using Out = base::Result<std::optional<std::string>>;
  if (through_service) {
    auto job = rt_spawn([code = std::move(code), state = std::move(state), force]() -> Out {
      return complete_through_service(code, state, force);
    });
    auto done = co_await job.async_wait(asio::use_awaitable);
    if (!done) co_return base::Error("the agent runtime stopped");
    co_return std::move(*done);
  }
  // A headless server shares with the account's devices once signed in; it
  // refuses before the exchange (which registers a relay device) when its
  // sharing settings forbid that, so nothing is half done.
  const bool shares = is_server_build();
  if (shares)
    if (auto refused = account_sharing_refusal()) co_return base::Error(std::move(*refused));
  auto exchanged = co_await account_site_exchange(std::move(code), std::move(state));
  if (!exchanged) co_return std::move(exchanged).error();
  auto job = rt_spawn([e = std::move(*exchanged), shares]() mutable -> Out {
    const std::optional<std::string> account = e.account;
    MIRVANE_TRY_STATUS(credential_save(Account{normalize_server(e.server), e.credential, true, e.account}));
    if (shares) {
      auto allowed = peer::peer_store().allow_account_devices();
      if (!allowed) return std::move(allowed).error();
    }
    return account;
  });
  auto done = co_await job.async_wait(asio::use_awaitable);
  if (!done) co_return base::Error("the agent runtime stopped");
  co_return std::move(*done);
}

}  // namespace mirvane::core::remote
