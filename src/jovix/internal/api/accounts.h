// The app's connected bots: GET /v1/accounts (optionally one owner's),
// GET /v1/accounts/{id} and DELETE /v1/accounts/{id}.
#pragma once

#include "jovix/internal/api/server.h"
#include "jovix/internal/store/store.h"

namespace jovix::api {

// Adds the three routes to `server`; `store` must outlive it.
void add_account_routes(Server& server, store::Store& store);

}  // namespace jovix::api
