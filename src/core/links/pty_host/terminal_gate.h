// Agent threads and the terminals of this computer: a thread types into,
// restarts and closes the terminals it opened; any other terminal (the
// user's, another thread's, one it cannot be told to have opened) is the
// user's to let it into, asked at a window. Reading is open to it.
#pragma once

#include "base/codec/value.h"
#include "core/links/control_socket/hub_caller.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// "terminal.send", "terminal.kill" and "terminal.status" (its title, status
// and size): the terminal methods that change a terminal.
bool is_terminal_change_method(std::string_view method);

// The caller gate's refusal of `method` (one of those three) on a terminal that `opener` opened (none: the user, or
// not known), for an agent thread `caller`; none when it may go on. The
// opener is the service's own record and replaces any `opened_by` in
// `params`.
boost::asio::awaitable<std::optional<std::string>> terminal_gate_refusal(std::string method,
                                                                        base::codec::Value params,
                                                                        std::optional<uint64_t> opener,
                                                                        HubCaller caller);

}  // namespace mirvane::core
