/*
 * Carries out a parsed command line: without a request it prints the usage, otherwise it makes the
 * device call, prints the reply and then decides on failure.
 */
#include "cli/automation_request.h"

#include "base/codec/members.h"
#include "cli/automation_options.h"
#include "cli/cli_output.h"
#include "device_cli/service_call.h"

namespace mirvane::cli {

base::Status run_automation_request(const std::optional<AutomationRequest>& request,
                                    const AutomationPrinting& printing) {
  if (!request) {
    print_out(printing.usage + "\n");
    return base::ok_status();
  }
  MIRVANE_TRY(reply, core::device_call(request->device, request->method, request->params));
  // `page_text` must be set for a command whose replies can hold a "tree".
  if (!request->json && base::codec::string_member(reply, "tree")) {
    print_out(printing.page_text(reply));
  } else {
    MIRVANE_TRY_STATUS(print_json(reply));
  }
  // Checked after printing, so the reply is shown even when the command fails.
  if (printing.step_error_fails) {
    const std::string step_error = text_member(reply, "step_error");
    if (!step_error.empty()) return base::Error(step_error);
  }
  return base::ok_status();
}

}  // namespace mirvane::cli
