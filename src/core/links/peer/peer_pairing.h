// Pairing by code on the asking side, and the checks of paired devices:
//
// - peer_pair_with_code reaches the device of a pasted code ('Q' with the
//   code's key), sends this device's pair request and stores that device as
//   pending;
// - peer_check_pair_acceptance asks a pending device over 'K' whether its
//   user accepted, and confirms it when it did;
// - peer_ping, peer_check_device and peer_check_all keep the direct status
//   of every paired device fresh.
//
// Every wait for a reply is bounded (kReplyLimit).
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/peer/pairing_code.h"
#include "core/model/devices/peer_records.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace mirvane::core::peer {

struct PairingResult {
  std::string name;
  std::string public_key;
  std::string code;  // the verification string both devices show
};

boost::asio::awaitable<base::Result<PairingResult>> peer_pair_with_code(Invite invite);
// Pairs with a device of the account without a pasted code: asks it for a
// fresh authorization code over its end-to-end stream ('I', 8 s for the
// handshake and 8 s for the reply), then pairs with that code.
boost::asio::awaitable<base::Result<PairingResult>> peer_pair_with_account_device(std::string relay_device_id);
// Reads the code text, then pairs with it.
boost::asio::awaitable<base::Result<PairingResult>> peer_pair_command(std::string code);

// True when the device with exactly this key counts as accepted: stored and
// not pending, or pending and answering the check without error. Never
// fails.
boost::asio::awaitable<bool> peer_check_pair_acceptance(std::string public_key);

// Accepts the pending request from `public_key` and waits (at most
// kAcceptConfirmLimit, asking once a second) until the asking device
// answers over the link as a paired device: its name then. A device that
// says it no longer knows this one gave up its pairing: this one forgets
// it and says so. One that cannot be reached stays accepted (it confirms
// on its own next check) and the error says it is not connected.
inline constexpr std::chrono::seconds kAcceptConfirmLimit{20};
boost::asio::awaitable<base::Result<std::string>> peer_accept_request(std::string public_key);

// Forgets the paired device with exactly this key, after telling it over a
// link ("unpair", the relay allowed, the reply awaited kReplyLimit) so that
// it forgets this one too; a device that cannot be reached forgets this one
// when it next reaches it and hears that it is not paired. A pending device
// is not told. Fails only when no stored device has the key.
struct UnpairResult {
  std::string name;  // the alias when set, else the device's own name
  bool told = false;  // the other device answered
};
boost::asio::awaitable<base::Result<UnpairResult>> peer_unpair(std::string public_key);

struct PingResult {
  std::optional<Endpoint> endpoint;
  uint32_t rtt_ms = 1;
  bool share = false;
  base::codec::Value reply;
};

boost::asio::awaitable<base::Result<PingResult>> peer_ping(Peer peer, bool relay_allowed);
// Records the device's direct status; a pending device gets the acceptance
// check instead. Never fails.
boost::asio::awaitable<void> peer_check_device(Peer peer);
// Checks every stored device at once; returns when all have ended.
boost::asio::awaitable<void> peer_check_all();

}  // namespace mirvane::core::peer
