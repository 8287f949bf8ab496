// The HTTP long-poll transport of a hub link, once the hello is delivered:
// a poll loop that keeps one "/machine/poll" open and starts a task per new
// request (a request the hub delivers again is answered from the reply
// cache, or not at all while its first copy still runs), and a send loop
// that gathers replies and visible events for at most 50 ms, splits large
// ones into parts and posts bodies within the hub's body limit to
// "/machine/send" (a failed body is tried three times, 1 s and 2 s apart).
#pragma once

#include "base/error.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/daemon/outgoing_queue.h"
#include "zorbel/calls/request_origin.h"
#include "zorbel/link_http/reply_cache.h"
#include "zorbel/link_http/http_link.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zorbel {

// What lives across the runs of one link task.
struct HttpCarry {
  std::optional<uint64_t> cursor;
  std::shared_ptr<ReplyCache> cache = std::make_shared<ReplyCache>();
};

// The poll body: {"ack":<cursor or null>,"wait_ms":25000}.
std::string http_poll_body(std::optional<uint64_t> cursor);

struct HttpTransportLimits {
  std::size_t max_in_flight = 64;
  std::chrono::milliseconds batch_window{50};
  std::chrono::milliseconds retry_unit{1000};
};

// Runs until the first error of either loop, which it gives. `queue`
// carries the texts to send (replies and events); `max_body` is the body
// limit, which poll replies may change.
boost::asio::awaitable<mirvane::base::Error> poll_hub_http(
    std::shared_ptr<const HttpLink> link, std::shared_ptr<DaemonState> state, HubOrigin caller,
    std::shared_ptr<OutgoingQueue> queue, std::shared_ptr<std::atomic<uint64_t>> max_body,
    std::shared_ptr<HttpCarry> carry, HttpTransportLimits limits);

}  // namespace zorbel
