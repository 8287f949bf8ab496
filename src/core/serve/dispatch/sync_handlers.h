// The device methods through which another device reads and changes this
// device's shared data: published threads, workspaces, bots and groups,
// thread folders and Git checkouts, bot memory and the terminal layout.
// Reads answer from the published copies; changes go to the hub on its
// queue. Any other name fails with "unknown method '<method>'".
//
// "threads.delete", the "git." and the "terminal." names touch files or run
// git: call them on the blocking pool.
//
// "threads.list" lists only the threads `reach` has; "threads.get" of any
// other fails.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/serve/dispatch/thread_reach.h"

#include <string_view>

namespace mirvane::core {

base::Result<base::codec::Value> handle_sync_request(std::string_view method,
                                                     const base::codec::Value& params,
                                                     const ThreadReach& reach = ThreadReach::everything());

}  // namespace mirvane::core
