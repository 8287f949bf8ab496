// `peers`, `ask`, `bot`/`bots` and `group`/`groups`.
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace mirvane::cli {

// The usage text these commands share.
const std::string& peer_usage_text();

// Runs one command line, the command word first; the text to print (empty
// prints nothing), or the error.
base::Result<std::string> run_peer_cli(const std::vector<std::string>& words);

// Prints the result the way the dispatcher wants it; the exit code.
int peer_cli_main(const std::vector<std::string>& words);

}  // namespace mirvane::cli
