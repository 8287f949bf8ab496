// The device-sync listener: a loopback WebSocket endpoint, the local end of
// this device's `mirvane` service. Each carrier that brings requests here
// has a token of its own, made fresh when the listener starts: the service's
// core.json (SSH clients and this machine's other services), the relay
// hosting and the peer link. The token tells the dispatcher who called;
// carriers never pass their token on.
//
// A connection's handshake carries its token as one `token=` segment of the
// query (compared in constant time); a wrong or missing one is refused with
// 403, as is a request with an `Origin` header, so no web page can reach
// it. The path /pty and /browser select the terminal host and the browser
// host (one host session per connection), /zorbel (relay carrier only) this
// process's agent daemon (listen/zorbel_route.h); any other path is device sync:
// each text message is one request {type, id, method, params}, answered by
// a response {type, id, result | error} in the order the requests finish.
//
// Bounds: 5 s and 8 KiB for the opening request, which at most 64
// connections may be sending at once (admission/listener_admission.h); once the
// token is checked, 64 MiB a message, 64 requests in flight a connection
// (reading pauses until one ends), 64 MiB of replies queued (the connection
// then closes); 256 connections at once.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/listen/sync_target.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace mirvane::core {

inline constexpr std::size_t kSyncMaxMessage = 64u << 20;
inline constexpr std::size_t kSyncMaxInFlight = 64;
inline constexpr std::size_t kSyncMaxQueuedBytes = 64u << 20;
inline constexpr std::size_t kSyncMaxConnections = 256;

// Binds 127.0.0.1 on a port the system chooses, with a new version-4 UUID
// as token for each carrier; returns "ws://127.0.0.1:{port}/sync?token={t}"
// with the carrier's token. While it runs, later calls return the same
// addresses.
base::Result<std::string> sync_listener_address(SyncCarrier carrier);
// The core.json carrier's address.
inline base::Result<std::string> sync_listener_start() {
  return sync_listener_address(SyncCarrier::core);
}
void sync_listener_stop();

// Answers one device-sync request of another device: the service's device
// dispatcher (core/serve/dispatch/device_dispatch.h), which it sets before
// it serves anyone. Until one is set every request is answered "Mirvane is
// not ready on that device". Thread-safe; the setting outlives a stop.
using SyncMethodHandler = std::function<boost::asio::awaitable<base::Result<base::codec::Value>>(
    std::string method, base::codec::Value params)>;
void sync_listener_set_handler(SyncMethodHandler handler);

}  // namespace mirvane::core
