// The request an automation command line (browser, computer) makes, and
// its run: the call on its device and the reply printed.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>

namespace mirvane::cli {

struct AutomationRequest {
  std::optional<std::string> device;
  std::string method;
  base::codec::Value params;
  bool json = false;
};

struct AutomationPrinting {
  std::string usage;  // printed for a help request (no request)
  // The text form of a reply that holds a "tree", printed unless --json.
  std::string (*page_text)(const base::codec::Value& reply) = nullptr;
  // A reply's "step_error", when it has one, is the command's failure.
  bool step_error_fails = false;
};

// Runs `request` (nothing: the usage printed) on its device and prints the
// reply as `printing` says, else as JSON.
base::Status run_automation_request(const std::optional<AutomationRequest>& request,
                                    const AutomationPrinting& printing);

}  // namespace mirvane::cli
