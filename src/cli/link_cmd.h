// `mirvane link <relay url> <pairing code>`: joins the account a signed-in
// device made the code for. Alone (the engine lock taken) it claims and
// writes the credential file itself; with a service running it asks the
// service (`devices.join`). Exit 0, 1 on an error, 2 on wrong usage.
#pragma once

#include <string>
#include <vector>

namespace mirvane::cli {

int link_command(const std::vector<std::string>& args);

}  // namespace mirvane::cli
