// The answer to `initialize`: the protocol version, the server's name by
// mode and its instructions.
#pragma once

#include "base/codec/value.h"
#include "mcp/call_context.h"
#include "mcp/services.h"

namespace mirvane::mcp {

base::codec::Value initialize_result(const CallContext& c, const base::codec::Value& params,
                                     const Services& services);

// This machine's IANA time zone name, or "UTC" when it cannot be told.
std::string local_timezone_or_utc();

}  // namespace mirvane::mcp
