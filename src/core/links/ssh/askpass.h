// SSH password prompt mode: OpenSSH runs this executable as SSH_ASKPASS with
// the secret in MIRVANE_SSH_ASKPASS_SECRET, and reads the answer from
// standard output.
#pragma once

namespace mirvane::core {

struct AskpassOutcome {
  bool handled = false;
  int exit_code = 0;
};

// Prints the secret and a line break when MIRVANE_SSH_ASKPASS_SECRET holds
// valid UTF-8; otherwise prints nothing and reports not handled.
AskpassOutcome ssh_askpass_main();

}  // namespace mirvane::core
