/*
 * Holds the relay client's callbacks behind one mutex and forwards each question to them. A
 * callback that isn't set reads as signed out, no value or an error, since calling an empty
 * `std::function` would throw.
 */
#include "core/links/peer/relay_road.h"

#include "core/model/i18n/i18n.h"

#include <mutex>

namespace mirvane::core::peer {
namespace {

std::mutex g_mu;
RelayRoad& road_locked() {
  // Allocated once and never destroyed, so streams still running during process exit can use it.
  static auto& road = *new RelayRoad;
  return road;
}

RelayRoad road_copy() {
  // Callers invoke the copy after the lock is released, so a callback may itself use these
  // functions without deadlock.
  std::lock_guard lock(g_mu);
  return road_locked();
}

}  // namespace

void relay_road_install(RelayRoad road) {
  std::lock_guard lock(g_mu);
  road_locked() = std::move(road);
}

bool relay_signed_in() {
  auto road = road_copy();
  return road.signed_in && road.signed_in();
}

std::optional<std::string> relay_own_device_id() {
  auto road = road_copy();
  if (!road.own_device_id) return std::nullopt;
  return road.own_device_id();
}

std::optional<uint32_t> relay_rtt_recent(const std::string& relay_device_id) {
  auto road = road_copy();
  if (!road.rtt_recent) return std::nullopt;
  return road.rtt_recent(relay_device_id);
}

boost::asio::awaitable<base::Result<std::shared_ptr<wumbra::ByteStream>>> relay_open_e2e(
    std::string relay_device_id) {
  // The copy lives in the coroutine frame and keeps the callback alive across the await, even if
  // another road is installed meanwhile.
  auto road = road_copy();
  if (!road.open_e2e)
    co_return base::Error(
        i18n_translate_owned("this Mirvane is not signed in (Settings → Cloud account)"));
  co_return co_await road.open_e2e(std::move(relay_device_id));
}

void relay_restart_hosting_if_signed_in() {
  auto road = road_copy();
  if (road.signed_in && road.restart_hosting && road.signed_in()) road.restart_hosting();
}

}  // namespace mirvane::core::peer
