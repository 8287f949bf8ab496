// The events a hub link forwards: every session event the hub may see
// (session visibility for the link's caller), as `event` texts on the
// link's outgoing queue. An event that would not fit in the queue's bound
// is dropped, and drops and a lagging subscription are told on standard
// error as "dropped <n> events".
#pragma once

#include "base/error.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/daemon/outgoing_queue.h"
#include "zorbel/calls/request_origin.h"
#include "zorbel/session/subscriber.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace zorbel {

// Runs until the event bus closes ("event bus closed") or the queue
// refuses texts ("link closed"). `log_url` none: the lag line carries no
// URL ("hub link: dropped <n> events").
boost::asio::awaitable<mirvane::base::Error> hub_forward_events(
    std::shared_ptr<DaemonState> state, std::shared_ptr<SessionSubscriber> events,
    HubOrigin caller, std::shared_ptr<OutgoingQueue> queue, std::size_t byte_limit,
    std::optional<std::string> log_url);

}  // namespace zorbel
