// Files the app exchanges with the gateway: POST /v1/media stores an
// upload for later messages, GET /v1/media/{id} hands back an upload or an
// attachment of a received message, until the file's lifetime ends.
#pragma once

#include "jovix/internal/api/server.h"
#include "jovix/internal/store/store.h"

namespace jovix::api {

// Adds both routes to `server`; `store` must outlive it.
void add_media_routes(Server& server, store::Store& store);

}  // namespace jovix::api
