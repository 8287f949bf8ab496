// The device port: the listener that other devices reach, and the loop that
// checks every paired device again and again. Both are started once by the
// background service and run for the life of the process.
//
// The listener binds 0.0.0.0 on MIRVANE_PEER_PORT, else the port setting,
// else the default port (replaced by a port the system picks when it is
// busy); it records the port, or the error once listening failed for good,
// in the peer store. Connections are admitted as peer_admission_limits()
// says.
#pragma once

#include "base/net/admission.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace mirvane::core::peer {

// The listener's admission (base/net/admission.h): at most 64 connections
// that have not shown a paired device's key, a ticket or the authorization
// code, with early drop from 32 on, and 8 of them from one address, a new
// one taking the place of that address's oldest; each has 10 s from its
// accept to do so (the handshake's own limit is 8 s). At most 512
// connections at once.
inline constexpr std::size_t kMaxHandshaking = 64;
inline constexpr std::size_t kMaxHandshakingPerAddress = 8;
inline constexpr std::size_t kMaxPeerConnections = 512;
inline constexpr auto kPeerAdmissionDeadline = std::chrono::seconds(10);
base::net::AdmissionLimits peer_admission_limits();

// The port the listener binds: the variable, else the setting, else the
// default; and whether the user asked for it.
struct ListenChoice {
  uint16_t port = 0;
  bool explicit_port = false;
};
ListenChoice peer_listen_choice();

// Returns only when listening failed.
boost::asio::awaitable<void> start_peer_listener();
// Never returns.
boost::asio::awaitable<void> paired_device_refresh_loop();

// Starts both on the process-wide runtime, the listener first.
void peer_background_tasks_start();

}  // namespace mirvane::core::peer
