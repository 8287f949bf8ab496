// `mirvane computer ...`: computer use from the command line.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "cli/automation_request.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::cli {

// The one request a command line makes: nothing for help.
using ComputerRequest = AutomationRequest;
base::Result<std::optional<ComputerRequest>> computer_request(const std::vector<std::string>& args);

// The state layout of a reply that holds a "tree".
std::string computer_state_text(const base::codec::Value& reply);

base::Status computer_cli_main(const std::vector<std::string>& args);
int computer_cli_entry(const std::vector<std::string>& args);

// The usage of `computer`, "usage:" and a line per form.
std::string computer_usage_text();

}  // namespace mirvane::cli
