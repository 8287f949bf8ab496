// The one way out of a failed desktop start: the reason on standard error
// and in a small window of its own, then exit code 1 on every path.
#pragma once

#include <string>

namespace mirvane::desktop {

[[noreturn]] void desktop_report_error(const std::string& message);

}  // namespace mirvane::desktop
