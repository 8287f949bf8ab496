/*
 * Keeps one optional listener and its serve function together in a process-wide slot, and the two
 * getters return copies that stay usable after the lock is released.
 */
#include "core/links/control_socket/own_listener.h"

#include <mutex>
#include <utility>

namespace mirvane::core {

namespace {

std::mutex& mu() {
  static auto* m = new std::mutex;
  return *m;
}
struct Own {
  std::optional<LocalListener> listener;
  KnownServe serve;
};
Own& running() {
  static auto* l = new Own;
  return *l;
}

}  // namespace

void own_listener_set(LocalListener listener, KnownServe serve) {
  std::lock_guard lock(mu());
  running() = Own{std::move(listener), std::move(serve)};
}

std::optional<LocalListener> own_listener_take() {
  std::lock_guard lock(mu());
  running().serve = nullptr;
  // Moving out alone would leave the optional engaged, and the getters would still report a
  // listener.
  return std::exchange(running().listener, std::nullopt);
}

std::optional<ControlSocket> control_listener_endpoint() {
  std::lock_guard lock(mu());
  if (!running().listener) return std::nullopt;
  return running().listener->socket;
}

KnownServe own_listener_serve() {
  std::lock_guard lock(mu());
  if (!running().listener) return nullptr;
  return running().serve;
}

}  // namespace mirvane::core
