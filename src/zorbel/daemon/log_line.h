// One info record of the daemon's log (base/diag.h), as the program
// "zorbel". Lines begin with the brand's display name; a token never
// appears in them.
#pragma once

#include <string_view>

namespace zorbel {

void daemon_log_line(std::string_view line);

}  // namespace zorbel
