// One line of the daemon's log on standard error, written with one call so
// lines of concurrent writers never interleave. Lines begin with the
// brand's display name; a token never appears in them.
#pragma once

#include <string_view>

namespace zorbel {

void daemon_log_line(std::string_view line);

}  // namespace zorbel
