// The hub link's status texts and log lines: every line is "hub link
// <url>: <text>" on standard error, and neither a line nor a status ever
// shows a `token=` or `code=` value.
#pragma once

#include "zorbel/daemon/daemon_state.h"

#include <string>
#include <string_view>

namespace zorbel {

void hub_log(std::string_view url, std::string_view text);
void set_hub_status(DaemonState& state, const std::string& url, std::string_view status);

}  // namespace zorbel
