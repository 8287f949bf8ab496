// The stream tasks of the host connection: each offered stream finds its
// hosted service, connects the local side first, then accepts the stream at
// the relay ("v1/accept?stream_id=...") on a WebSocket of its own and joins
// the two until they end. A stream whose service is unknown or unreachable
// is rejected on the host connection, never accepted.
#pragma once

#include "wumbra/relay/host_queue.h"
#include "wumbra/relay/hosted_service.h"
#include "wumbra/relay/relay_client.h"
#include "wumbra/relay/relay_events.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace wumbra {

inline constexpr int kMaxStreamTasks = 256;

// Shared read-only by the host loop and its stream tasks (the counter of
// running tasks aside).
struct HostContext {
  RelayClientRef client;
  std::vector<HostedService> services;
  RelayEventSink events;
  std::atomic<int> running{0};
  int max_streams = kMaxStreamTasks;
};

using HostContextRef = std::shared_ptr<HostContext>;

// One offered stream, from lookup to the end of its pipe. Never fails
// outward. `from_device_id` reaches in-process services as the origin.
boost::asio::awaitable<void> relay_stream_task(std::string stream_id, std::string service,
                                               std::string from_device_id, HostContextRef context,
                                               HostQueueRef queue);

// Returns when both directions ended.
boost::asio::awaitable<void> pipe_tcp(std::shared_ptr<RelayWebSocket> relay,
                                      std::shared_ptr<ByteStream> local);
// Returns as soon as either direction ended, after a close message to each
// side.
boost::asio::awaitable<void> pipe_ws(std::shared_ptr<RelayWebSocket> relay,
                                     std::shared_ptr<RelayWebSocket> local);
// Sends every data message back unchanged until the stream ends.
boost::asio::awaitable<void> pipe_echo(std::shared_ptr<RelayWebSocket> relay);

// "v1/accept?stream_id=" and the id percent-encoded as a query value.
std::string relay_accept_path(std::string_view stream_id);

}  // namespace wumbra
