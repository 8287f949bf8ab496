// The gateway's entry: the first argument picks the role.
#include "base/diag.h"
#include "base/options.h"
#include "jovix/cmd/admin_cmd.h"
#include "jovix/cmd/app_cmd.h"
#include "jovix/cmd/cli_text.h"
#include "jovix/cmd/open.h"
#include "jovix/cmd/serve.h"
#include "jovix/cmd/sidecar.h"
#include "jovix/cmd/version.h"
#include "jovix/internal/config/config.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void usage() {
  std::fputs(jovix::cmd::cli_usage().c_str(), stderr);
}

// A failed role: one line "jovix: " and the error, exit status 1.
int fail(const mirvane::base::Error& e) {
  std::fprintf(stderr, "jovix: %s\n", jovix::cmd::cli_text(e.full()).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  // The gateway logs as Mirvane's programs do, at the level MIRVANE_LOG names.
  mirvane::base::log_configure("jovix", jovix::config::process_env("MIRVANE_LOG"));
  const std::string role = argv[1];
  const std::vector<std::string> rest(argv + 2, argv + argc);
  if (role == "help" || mirvane::base::is_help_option(role)) {
    usage();
    return 0;
  }
  if (role == "version" || role == "-v" || role == "--version") {
    std::printf("jovix %s\n", jovix::cmd::kVersion);
    return 0;
  }
  if (role == "sidecar") {
    auto done = jovix::cmd::sidecar_cmd(rest);
    return done.ok() ? 0 : fail(done.error());
  }
  if (role == "app") {
    auto done = jovix::cmd::app_cmd(rest);
    return done.ok() ? 0 : fail(done.error());
  }
  if (role == "serve") {
    auto done = jovix::cmd::serve_cmd(rest);
    return done.ok() ? 0 : fail(done.error());
  }
  if (role == "admin") {
    auto done = jovix::cmd::admin_cmd(rest);
    return done.ok() ? 0 : fail(done.error());
  }
  usage();
  return 2;
}
