// `mirvane browser ...`: browser use from the command line.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "cli/automation_request.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::cli {

// The one request a command line makes: nothing for help.
using BrowserRequest = AutomationRequest;
base::Result<std::optional<BrowserRequest>> browser_request(const std::vector<std::string>& args);

// The page form of a reply that holds a "tree".
std::string browser_page_text(const base::codec::Value& reply);

base::Status browser_cli_main(const std::vector<std::string>& args);
int browser_cli_entry(const std::vector<std::string>& args);

// The usage of `browser`, "usage:" and a line per form.
std::string browser_usage_text();

}  // namespace mirvane::cli
