// The process entry: picks exactly one role from the environment and the
// command line, in a fixed order, and ends with that role's exit code.
#include "app/desktop_module.h"
#include "base/diag.h"
#include "cli/command_usage.h"
#include "cli/run_cli.h"
#include "core/links/browser_bridge/native_host.h"
#include "core/links/service/program_module.h"
#include "core/links/setup/links_init.h"
#include "core/model/db/settings_keys.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/process_flags.h"
#include "core/links/ssh/askpass.h"
#include "mcp/server.h"
#include "platform/env/env.h"
#include "platform/process.h"
#include "zorbel/helper.h"

#include <cstring>
#include <string>
#include <vector>

using namespace mirvane;

// The headless server build is the same program linked a second time with
// this set (the `mirvane-server` target); the desktop build leaves it 0.
#ifndef MIRVANE_SERVER_BUILD
#define MIRVANE_SERVER_BUILD 0
#endif

namespace {

// The desktop role: the window lives in the desktop module beside the
// executable, which only this role loads (with Qt and its libraries).
int run_desktop(int argc, char** argv) {
  // What goes wrong here is told in the user's language.
  core::i18n_set_language(core::i18n_language_from_setting(core::db_read_language_read_only()));
  auto module = core::load_program_module(app::kDesktopModuleFile, "the desktop module is missing: {path}");
  if (!module.ok()) {
    base::tell(module.error().full());
    return 1;
  }
  auto entry = reinterpret_cast<app::DesktopEntry>(module->symbol(app::kDesktopEntry));
  if (!entry) {
    base::tell(core::program_module_unusable(app::kDesktopModuleFile, app::kDesktopEntry).full());
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // An askpass request is answered before anything else, whatever the
  // arguments, and never depends on the app home.
  if (auto askpass = core::ssh_askpass_main(); askpass.handled) return askpass.exit_code;

  // `serve --home <dir> [--background]`, strictly by position. The words stay
  // on the command line; the dispatcher sees `serve` again below.
  if (argc >= 4 && std::strcmp(argv[1], "serve") == 0 && std::strcmp(argv[2], "--home") == 0) {
    platform::set_env("MIRVANE_HOME", argv[3]);
    // A service started in the background keeps its diagnostics in its
    // home's serve.log, where the desktop's messages send the user.
    if (argc >= 5 && std::strcmp(argv[4], "--background") == 0)
      platform::detach_from_terminal(std::filesystem::path(argv[3]) / "serve.log");
  }

  // Every role logs at the level MIRVANE_LOG names, read once here.
  base::log_configure(base::kProgramName.data(), platform::env("MIRVANE_LOG"));

  core::set_server_build(MIRVANE_SERVER_BUILD != 0);

  // The native-messaging host runs without the agent-link library.
  if (argc >= 2 && std::strcmp(argv[1], "__browser-host") == 0)
    return core::browser_native_host_main();

  if (auto s = core::links_init(); !s) {
    base::tell(s.error().full());
    return 1;
  }

  // Arguments are taken as the bytes they are; a word that is not valid text
  // simply matches no command.
  std::vector<std::string> args(argv + 1, argv + argc);

  if (auto helper = zorbel::agent_helper_main(args); helper.handled) return helper.exit_code;

  // The roles below keep their files in the app home: without a home folder
  // to put it in, a relative one would be another, empty home in whatever
  // folder this process runs in.
  if (!core::app_home_checked().ok()) {
    base::tell(core::i18n_translate_owned(core::kNoHomeFolder));
    return 1;
  }

  if (!args.empty() && args.front() == "mcp") {
    if (auto help = cli::answer_help(args)) return *help;
    return mcp::run_mcp_server({args.begin() + 1, args.end()});
  }

  if (auto code = cli::run_cli(args)) return *code;

  return run_desktop(argc, argv);
}
