// The agent daemon's start and its HTTP server on 127.0.0.1: `/health` (a
// liveness probe, no token) and `/ws` (the WebSocket endpoint, token
// required). The start prepares the home, refuses a second daemon for the
// same home, reaps agents an earlier daemon left, chooses the token, starts
// the background tasks, binds, announces itself in daemon.json (0600) and
// starts the server task. Any failure after the home was claimed undoes
// what was started (background tasks stopped, listener closed, home
// released) before the error is returned.
//
// Requests that carry an `Origin` header come from a web browser and are
// refused (403) on every route: no web page may drive the daemon.
#pragma once

#include "base/net/admission.h"
#include "base/result.h"
#include "zorbel/config.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/daemon/peer_class.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zorbel {

//
// With `classify`, every connection's peer is classified before its first
// byte is read: a /ws upgrade from an agent or from a peer that cannot be
// identified is refused (403) whatever token it shows. Without it every
// peer that shows the token is served.
boost::asio::awaitable<mirvane::base::Result<DaemonHandle>> serve_daemon(
    Config config, std::optional<std::string> token, std::optional<uint32_t> parent_pid,
    std::optional<uint16_t> port, DaemonPeerClassifier classify = {});

// Retires a daemon started in this process: fires its shutdown, waits for
// the server task, stops the background tasks, removes daemon.json when it
// names this process, and releases the home. Blocks the calling thread,
// which must not be a runtime thread.
void daemon_retire(DaemonHandle& handle);

// A failed bind as "bind 127.0.0.1:<port>" over the system's error.
mirvane::base::Error daemon_bind_error(const boost::system::error_code& ec, uint16_t port);

// Tokens compared in constant time (a wrong length takes as long as a wrong
// byte).
bool daemon_token_matches(std::string_view given, std::string_view expected);

// What the listener admits: at most 256 connections at once, of which at
// most 64 have not been upgraded with the token yet (random early drop from
// 32 on). Each has 5 s from its accept to be upgraded; until then every
// request it sends is read within 8 KiB. The large message limit applies to
// upgraded connections only.
mirvane::base::net::AdmissionLimits daemon_admission_limits();

// A fresh token: a version-4 UUID as 32 lowercase hexadecimal digits.
std::string daemon_token_new();

}  // namespace zorbel
