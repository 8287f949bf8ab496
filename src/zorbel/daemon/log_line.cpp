#include "zorbel/daemon/log_line.h"

#include "base/diag.h"

namespace zorbel {

void daemon_log_line(std::string_view line) { mirvane::base::diag_as("zorbel", line); }

}  // namespace zorbel
