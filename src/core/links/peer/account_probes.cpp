#include "core/links/peer/account_probes.h"

#include "base/net/asio_names.h"
#include "core/links/peer/abandon_after.h"
#include "core/links/peer/all_at_once.h"
#include "core/links/peer/peer_connect.h"
#include "core/links/peer/peer_tickets.h"
#include "wumbra/pipe/direct_connect.h"

#include <set>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

DirectStatus failed_status(std::string note) {
  DirectStatus s;
  s.note = std::move(note);
  s.share = false;
  s.measured_at = Clock::now();
  return s;
}

}  // namespace

asio::awaitable<base::Result<DirectStatus>> peer_ticket_ping(std::string device_id) {
  auto conn = co_await connect_with_ticket(std::move(device_id));
  if (!conn) co_return std::move(conn).error();
  const auto t0 = Clock::now();
  codec::Value request = codec::Value::object();
  request.set("ping", codec::Value(true));
  auto reply = co_await peer_request_within(conn->link, std::move(request), kReplyLimit);
  conn->link->close();
  if (!reply) co_return std::move(reply).error();
  DirectStatus s;
  s.endpoint = conn->endpoint;
  s.rtt_ms = direct_rtt_ms(Clock::now() - t0);
  const codec::Value* share = reply->is_object() ? reply->find("share") : nullptr;
  s.share = share && share->is_bool() && share->as_bool();
  s.measured_at = Clock::now();
  co_return s;
}

asio::awaitable<void> peer_probe_relay_device(std::string device_id, Clock::duration limit) {
  auto ping = peer_ticket_ping(device_id);
  auto pinged = co_await abandon_after(std::move(ping), limit);
  DirectStatus status;
  if (!pinged)
    status = failed_status(wumbra::kTimedOut);
  else if (!*pinged)
    status = failed_status(pinged->error().full());
  else
    status = std::move(**pinged);
  peer_store().set_direct_status(device_id, std::move(status));
}

asio::awaitable<void> peer_probe_relay_devices(std::vector<std::string> device_ids) {
  peer_store().keep_account_devices(std::set<std::string>(device_ids.begin(), device_ids.end()));
  co_await all_at_once(std::move(device_ids), [](std::string id) -> asio::awaitable<void> {
    co_await peer_probe_relay_device(std::move(id));
  });
}

bool peer_direct_worth_trying(const PeerStore& store, const std::string& device_id, Clock::time_point now) {
  const auto status = store.direct_status(device_id);
  return !status || status->rtt_ms || now - status->measured_at >= kDirectRetryAfter;
}

bool peer_direct_worth_trying(const std::string& device_id) {
  return peer_direct_worth_trying(peer_store(), device_id);
}

}  // namespace mirvane::core::peer
