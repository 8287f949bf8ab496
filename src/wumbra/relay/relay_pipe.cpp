/*
 * Joins a relay WebSocket to an in-memory pipe by starting a pump task and handing back the pipe's
 * other end.
 */
#include "wumbra/relay/relay_pipe.h"

#include "base/runtime.h"
#include "wumbra/relay/ws_splice.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace wumbra {

namespace asio = boost::asio;

std::shared_ptr<PipeEnd> peer_relay_pipe(std::shared_ptr<RelayWebSocket> ws) {
  auto strand = asio::make_strand(mirvane::base::agent_runtime().executor());
  auto [near, far] = make_pipe(strand, kPipeCapacity);
  SpliceLimits limits;
  limits.grace = std::chrono::seconds(2);
  // The detached task holds the WebSocket and the far end, so the caller keeps only the near end.
  asio::co_spawn(strand, ws_byte_splice(std::move(ws), far, limits), asio::detached);
  return near;
}

}  // namespace wumbra
