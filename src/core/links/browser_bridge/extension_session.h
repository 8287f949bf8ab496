// The service's end of one bridge connection: the token line, the
// extension's hello and results, its "stopped" notes, and the writer that
// owns the connection's sending side.
#pragma once

#include "base/net/admission.h"
#include "base/result.h"
#include "core/links/browser_bridge/bridge_state.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

namespace mirvane::core {

// Lines longer than this end the connection (frames are at most 32 MiB).
inline constexpr size_t kBridgeLineMax = 64 * 1024 * 1024;

// Serves one accepted connection until it ends. The token line must come
// within the ticket's pre-auth limits (a few KiB, a few seconds); longer
// lines are read only after it. On every way out, a connection that
// registered as the current extension withdraws (when no other has
// registered since) and fails the calls still waiting.
boost::asio::awaitable<base::Status> browser_extension_session(boost::asio::ip::tcp::socket connection,
                                                               std::shared_ptr<base::net::Ticket> ticket,
                                                               std::shared_ptr<BridgeState> state,
                                                               std::string token);

// Writes the queue's texts, each with a line feed, until the queue closes
// or a write fails; then shuts the sending side.
boost::asio::awaitable<void> bridge_writer_task(std::shared_ptr<boost::asio::ip::tcp::socket> connection,
                                                std::shared_ptr<BridgeQueue> queue);

}  // namespace mirvane::core
