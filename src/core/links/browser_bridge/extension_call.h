// One browser tool call in the user's own browser: a "call" to the
// connected extension and its matching "result", within 60 seconds.
#pragma once

#include "base/codec/value.h"
#include "core/links/browser_bridge/bridge_state.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace mirvane::core {

// Sends {"type":"call","id","tool","args","session"} with `sites` as
// args._sites (args that is no object goes as {}) and waits at most `limit`
// for its result. Fails as an ExtensionError: "stopped_by_user",
// "not_connected", "failed", "timeout", or the extension's own. A call that
// is dropped before its answer takes its pending entry with it.
boost::asio::awaitable<ExtensionReply> browser_extension_call(
    std::string tool, base::codec::Value args, std::string session, std::vector<std::string> sites,
    std::chrono::steady_clock::duration limit = kExtensionCallLimit);

}  // namespace mirvane::core
