// The running of one wire request, shared by every WireMsg connection of
// the daemon (its own /ws endpoint and the hub links): the dispatcher is
// called with the caller's origin, the outcome becomes a `response` and its
// text goes to the connection's outgoing queue. The connection counts the
// requests it has running, to bound them.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/daemon/outgoing_queue.h"
#include "zorbel/calls/request_origin.h"
#include "zorbel/protocol/wire.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zorbel {

// The compact text of the response for `id`; a result that cannot be
// written (text that is not UTF-8) becomes a response carrying that error.
std::string wire_response_text(std::string id, mirvane::base::Result<mirvane::base::codec::Value> r);

// The dispatcher's outcome for a request, an exception turned into
// "internal error: …".
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> run_wire_request(
    std::shared_ptr<DaemonState> state, std::string method, mirvane::base::codec::Value params,
    RequestOrigin origin);

// Runs the request and queues its response text; `on_response` (may be
// empty) sees the response message first (the HTTP transport's reply
// cache). `in_flight` is lowered once the text is queued, so a stop that
// waits for both never misses a reply.
boost::asio::awaitable<void> wire_request_task(
    std::shared_ptr<DaemonState> state, RequestOrigin origin, std::string id, std::string method,
    mirvane::base::codec::Value params, OutgoingQueue::Producer producer,
    std::shared_ptr<std::atomic<std::size_t>> in_flight,
    std::function<void(const std::string& id, const WireMsg& response)> on_response);

}  // namespace zorbel
