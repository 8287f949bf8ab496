// The IM bridge: while the IM channel integration is on and a binding is
// active it keeps the gateway running, reads its event stream and hands
// each event to the handler, strictly one after another; the handler
// pairs senders through start links, applies the owner-only rule, posts
// the message into the bound bot's chat through the hub's request channel
// and acknowledges the event exactly once.
//
// All of it runs on one strand of the process runtime; the hub is reached
// only through its request channel. Store work runs on the blocking pool.
#pragma once

#include "core/links/im_bridge/im_events.h"
#include "core/links/im_bridge/im_reply.h"
#include "core/links/jovix/jovix_sidecar.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core::im {

// Starts the bridge once per process; later calls do nothing.
void im_bridge_start();

// Reads one event stream to its end (or until no binding is active any
// more), handling each event. An error when it could not be read.
boost::asio::awaitable<base::Status> jovix_read_event_stream(jovix::SidecarEndpoint endpoint);

// Handles one event and acknowledges it. Never fails.
boost::asio::awaitable<void> im_bridge_handle_event(JovixEvent event, jovix::SidecarEndpoint endpoint);

// The name shown for an IM sender.
std::string im_bridge_sender_name(const EventSender& sender);


// The IM bridge's notices.
inline constexpr std::string_view kNotLinked =
    "This IM bot is not linked to a Mirvane Bot yet. Bind it in Mirvane Settings → Integrations → IM Channels.";
inline constexpr std::string_view kNoTarget =
    "No target Mirvane Bot is selected for this IM channel yet. Pick a Bot in Mirvane Settings → Integrations "
    "→ IM Channels.";
inline constexpr std::string_view kPaired = "Connected to {} in Mirvane! Send a message anytime to chat.";
inline constexpr std::string_view kLinkExpired =
    "This pairing link has expired or was already used. Generate a fresh pairing link in Mirvane Settings → "
    "Integrations → IM Channels.";
inline constexpr std::string_view kOwnerOnly =
    "This bot is restricted to its paired owner. Open the pairing link (or paste it here) from this bot's IM "
    "Channels panel in Mirvane.";
inline constexpr std::string_view kTargetGone =
    "The linked Mirvane Bot or Group no longer exists. Please re-bind it in Mirvane Settings → Integrations → "
    "IM Channels.";

}  // namespace mirvane::core::im
