// The gateway's whole /v1 route table beyond /healthz and /v1/app: the
// accounts, connecting bots (WeChat login, Telegram), messages and typing,
// media and the event stream. The sidecar and serve roles both mount it
// through this one call, so both speak the same API.
#pragma once

#include "jovix/internal/api/server.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

namespace jovix::api {

// Adds every app route to `server`; `store` and `box` must outlive it.
void add_v1_routes(Server& server, store::Store& store, const secret::Box& box);

}  // namespace jovix::api
