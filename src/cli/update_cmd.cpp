/*
 * Runs `mirvane update` and returns its exit status: 0 when updated or already current, 1 on
 * failure. Help and the build check come first. Then the engine lock decides who does the work: if
 * it can be taken, this process updates itself, otherwise the request goes to the running service,
 * which also handles its own restart.
 */
#include "cli/update_cmd.h"

#include "base/diag.h"
#include "base/options.h"
#include "cli/cli_output.h"
#include "core/model/version.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/process_flags.h"
#include "core/model/rt.h"
#include "core/links/service/engine_lock.h"
#include "core/links/server_updater/server_update.h"
#include "core/links/server_updater/updater.h"

#include <fmt/format.h>

namespace mirvane::cli {

namespace {

int through_service() {
  auto reply = core::local_service_call("devices.update_self", base::codec::Value());
  if (!reply.ok()) {
    base::tell(reply.error().full());
    return 1;
  }
  auto outcome = base::codec::from_value<core::UpdateOutcome>(*reply);
  if (!outcome.ok()) {
    base::tell(outcome.error().full());
    return 1;
  }
  // A status other than these two is reported as a restart put off until the service is idle.
  if (outcome->status == "up_to_date")
    print_out(fmt::format("Mirvane {} is already up to date.\n", outcome->version));
  else if (outcome->status == "restarting")
    print_out(fmt::format("Updated Mirvane to {}. Restarting service\u2026\n", outcome->version));
  else
    print_out(fmt::format("Updated Mirvane to {}. Service will restart once idle.\n", outcome->version));
  return 0;
}

int in_process() {
  // Blocks until the task on the runtime is done; an empty result means it never delivered one.
  auto done = core::rt_spawn([] { return core::server_update(); }).wait();
  if (!done) {
    base::tell("the agent runtime stopped");
    return 1;
  }
  if (!done->ok()) {
    base::tell(done->error().full());
    return 1;
  }
  // Three layers are unwrapped: the wait, the Result, then an optional version. No version means
  // nothing newer was installed.
  if (**done) print_out(fmt::format("Updated Mirvane to {}.\n", ***done));
  else print_out(fmt::format("Mirvane {} is already up to date.\n", core::kVersion));
  return 0;
}

}  // namespace

int run_update_command(const std::vector<std::string>& args) {
  // Asked before the build check, so help works in desktop builds too.
  if (args.size() > 1 && base::is_help_option(args[1])) {
    print_out("usage: mirvane update\n\nDownload and install the latest Mirvane server release.\n");
    return 0;
  }
  if (!core::is_server_build()) {
    print_err("mirvane: desktop builds update from Settings \u2192 About in the Mirvane app.\n");
    return 1;
  }
  {
    // A lock held elsewhere, or one that cannot be taken, means a running
    // service owns this home; a lock taken here is given back at once.
    auto lock = core::engine_lock_acquire();
    if (!lock.ok()) return through_service();
  }
  return in_process();
}

}  // namespace mirvane::cli
