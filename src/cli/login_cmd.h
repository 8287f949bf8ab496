// `mirvane login [--force]`: signs this machine in to the user's account on
// the account site. The sign-in address is printed (and opened in the
// browser on a local terminal); the site's redirect to a loopback callback,
// or the redirected address pasted on standard input, brings the code,
// which is exchanged for this device's relay credential, here or through
// the running service. Waits at most 600 s. Exit 0, 1 on an error, 2 on
// wrong usage.
#pragma once

#include <string>
#include <vector>

namespace mirvane::cli {

// `args` starts with "login".
int login_command(const std::vector<std::string>& args);

}  // namespace mirvane::cli
