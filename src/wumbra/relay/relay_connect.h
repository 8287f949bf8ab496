// Streams to another device's service through the relay: a ticket for the
// pair (device, service), then a WebSocket at the ticket's path. The
// WebSocket opening carries no Authorization header: the path names the
// stream. The ticket is used once, at once; its expiry is the relay's
// business.
#pragma once

#include "wumbra/relay/relay_client.h"

namespace wumbra {

boost::asio::awaitable<RelayResult<Ticket>> relay_ticket(RelayClientRef client, std::string device,
                                                         std::string service);

boost::asio::awaitable<RelayResult<std::shared_ptr<RelayWebSocket>>> relay_connect(
    RelayClientRef client, std::string device, std::string service);

// The text shown for a failed relay_connect: fixed sentences for the
// statuses that mean something to the user (translated), else the error's
// own text with its causes.
std::string relay_refusal_message(const RelayError& error);

}  // namespace wumbra
