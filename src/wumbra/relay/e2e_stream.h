// The end-to-end road to another device of the account: its service
// "mirvane.e2e" through the relay, as a byte stream over which the caller
// runs a Noise handshake exactly as over TCP.
#pragma once

#include "base/result.h"
#include "wumbra/pipe/memory_pipe.h"
#include "wumbra/relay/relay_client.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace wumbra {

inline constexpr char kE2eService[] = "mirvane.e2e";

// Fails with the text of relay_refusal_message alone (no causes).
boost::asio::awaitable<mirvane::base::Result<std::shared_ptr<PipeEnd>>> peer_open_e2e_relay_stream(
    RelayClientRef client, std::string device_id);

}  // namespace wumbra
