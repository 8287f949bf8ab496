// The daemon's one owner of its hub links: a link task per allowed hub of
// the configuration, started at once and again after every change signal;
// a task whose hub record changed or left is stopped (its status removed)
// and the new record started. Hubs the brand does not admit are never
// started and show "refused: not a hub this build links to". The stop
// value of the signal stops every link and ends the supervisor.
#pragma once

#include "zorbel/daemon/daemon_state.h"
#include "zorbel/link/hub_session.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace zorbel {

boost::asio::awaitable<void> hub_link_supervisor(std::shared_ptr<DaemonState> state,
                                                 std::shared_ptr<const HubLinkLimits> limits);

}  // namespace zorbel
