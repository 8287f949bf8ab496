// The agent-link library's helper roles of the executable: `__hold` and
// `__held` run a program and pass its exit code on; `__computer` is the
// computer-use process, which only exists on macOS devices.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorbel {

struct HelperOutcome {
  bool handled = false;
  int exit_code = 0;
};

// Looks at the arguments after the program name.
HelperOutcome agent_helper_main(const std::vector<std::string>& args);

// Runs `argv` (program first) with the standard streams and environment
// inherited and returns its exit code; 127 (after "zorbel: cannot start
// <program>: <error>") when it cannot start, 1 when waiting fails.
int agent_helper_run(const std::vector<std::string>& argv);

}  // namespace zorbel
