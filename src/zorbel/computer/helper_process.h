// The computer-use helper process: our executable in its `__computer` mode,
// started on first use for an operator name and kept for later requests,
// one exchange at a time: a request line on its input, one reply line on
// its output within the reply limit.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/computer/computer_state.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zorbel {

// Sends `request` (an object with "op") to the operator's helper and gives
// the reply's result. A request whose helper dies before answering is sent
// once more to a new helper, except a "tool" request.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> computer_helper_call(
    mirvane::base::codec::Value request, ComputerState& state,
    std::optional<std::string> operator_name);

// Starts a helper: the brand's host executable with "__computer
// --responsible", else our own executable with "__computer".
mirvane::base::Result<HelperProcess> computer_helper_start(const ComputerState& state);

}  // namespace zorbel
