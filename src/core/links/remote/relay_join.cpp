/*
 * Trades a pairing code for a device credential at the relay, then stores it in a job on the agent
 * runtime: installed in the running service or only saved. A failure at either step ends the
 * coroutine with that step's error.
 */
#include "core/links/remote/relay_join.h"

#include "base/net/asio_names.h"
#include "core/links/remote/account_state.h"
#include "core/model/rt.h"
#include "wumbra/relay/relay_client.h"
#include "wumbra/relay/relay_connect.h"
#include "platform/host_name.h"

#include <boost/asio/use_awaitable.hpp>
#include <unistd.h>

namespace mirvane::core::remote {

std::string host_name() {
  auto host = platform::host_name();
  if (!host) return "mirvane";
  std::string name = normalize_server(*host);
  // normalize_server also drops trailing "/": a host name has none.
  return name.empty() ? "mirvane" : name;
}

asio::awaitable<base::Result<std::string>> relay_join(std::string server, std::string code,
                                                     bool running_service) {
  const std::string name = host_name();
  // Only the ends are stripped; white space inside the code is sent as it is. The cast matters
  // because isspace is undefined for negative char values.
  std::string trimmed = code;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.erase(0, 1);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
  auto claimed = co_await wumbra::relay_claim_device(server, trimmed, name, std::string("mirvane"));
  if (!claimed) {
    const auto& e = claimed.error();
    if (e.kind == wumbra::RelayErrorKind::api) co_return base::Error(wumbra::relay_refusal_message(e));
    co_return base::Error(e.error.full());
  }
  // Copied before the credential is moved into the job, since the closing message still needs it.
  const std::string device_id = claimed->device_id;
  auto job = rt_spawn([server, cred = std::move(*claimed), running_service]() -> base::Status {
    if (running_service) return credential_install(server, cred, std::nullopt, true);
    return credential_save(Account{normalize_server(server), cred, true, std::nullopt});
  });
  auto stored = co_await job.async_wait(asio::use_awaitable);
  // An empty outer result means the job itself gave none; the inner status is the outcome of
  // storing.
  if (!stored) co_return base::Error("the agent runtime stopped");
  if (!stored->ok()) co_return std::move(*stored).error();
  co_return "linked as " + name + " (" + device_id + ")";
}

}  // namespace mirvane::core::remote
