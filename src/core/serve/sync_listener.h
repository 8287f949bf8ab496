// The device-sync listener: a loopback WebSocket endpoint whose address,
// with a fresh token, is published in core.json. Other devices' services
// (and this machine's other clients) call this service's thread and hub
// methods through it: each text message is one request {id, method,
// params}, answered by a {id, result | error} message; requests on one
// connection are served concurrently (a feed poll may be held).
//
// Served: the thread and hub methods, `workspaces.list` (answered by the
// hub), and `files.put` / `ssh.asset`; any other method fails with
// "unknown method `<name>`".
//
// A connection is refused unless its token matches (compared in constant
// time) and it carries no `Origin` header, so no web page can reach it.
#pragma once

#include "base/result.h"

#include <string>

namespace mirvane::core {

// Binds 127.0.0.1 on a port the system chooses with a new version-4 UUID as
// token and returns "ws://127.0.0.1:{port}/sync?token={token}"; while it
// runs, later calls return the same address.
base::Result<std::string> sync_listener_start();
void sync_listener_stop();

}  // namespace mirvane::core
