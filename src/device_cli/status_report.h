// The health report of this machine's installation, shared by `mirvane
// status` / `mirvane doctor` and the MCP server.
#pragma once

#include "base/codec/value.h"

namespace mirvane::core {

// Never fails: a call that fails becomes null, false or a missing key.
// `doctor` adds the ready agents and the computer-use and browser state.
base::codec::Value status_report(bool doctor);

}  // namespace mirvane::core
