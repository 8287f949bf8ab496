// An agent thread's call of this device's service methods, judged by the
// method's row (core/links/inbox/method_table.h): the thread's level
// against the row's, then the row's judge. What a judge leaves to the user
// is asked at the window (no window: refused). A thread method on a thread
// another device runs (a start there too) is the user's to allow below
// full, as every call of another device is.
#pragma once

#include "base/codec/value.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/inbox/method_table.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace mirvane::core {

// The refusal of `method` for `caller` (a thread), or none when it may run.
// The thread's level is the one the hub last published; a thread it has
// not published is refused everything, as the hub's caller gate refuses a
// calling thread it does not have.
boost::asio::awaitable<std::optional<std::string>> thread_call_refusal(const MethodRow& row,
                                                                       std::string method,
                                                                       base::codec::Value params,
                                                                       HubCaller caller);

// The same for a call the thread makes of another device's service, which
// takes it for this device's call and cannot judge the thread: the level
// as here; a row judged by the thread's folders needs full access there;
// the terminal rows are left to the caller (that device cannot tell which
// terminals the thread opened). A name with no row is unknown.
boost::asio::awaitable<std::optional<std::string>> thread_remote_call_refusal(std::string method,
                                                                              base::codec::Value params,
                                                                              HubCaller caller);

// After thread_remote_call_refusal, the call's way onto `device`: the
// other device knows none of the thread's scope (its folders, the threads
// it started), so below full every call is the user's to allow at the
// window ("a Mirvane window must approve this: thread <id> wants to call
// <method> on device <device>", and the window's answer). Full access, or
// a call the user approved already, goes on.
boost::asio::awaitable<std::optional<std::string>> thread_device_call_refusal(std::string method,
                                                                              base::codec::Value params,
                                                                              std::string device,
                                                                              HubCaller caller);

}  // namespace mirvane::core
