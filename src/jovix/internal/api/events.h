// The event stream and its acknowledgements: GET /v1/events/stream hands
// the app its due pending events as Server-Sent Events, each claimed for
// this stream alone; POST /v1/events/{id}/ack and /nack finish an event or
// give it back. A chat's next event is claimable only once the one before
// it is no longer pending, so one event per chat is in flight at a time.
#pragma once

#include "jovix/internal/api/server.h"
#include "jovix/internal/store/store.h"

#include <string>

namespace jovix::api {

// Adds the three routes to `server`; `store` must outlive it.
void add_event_routes(Server& server, store::Store& store);

// The SSE block of one event: "id: ...\nevent: ...\ndata: ...\n\n".
std::string sse_block(const store::Event& event);

}  // namespace jovix::api
