// The commands that read the thread feed: the thread list, `show`, `watch`
// and the `--wait` of `run` and `say`. This build has no thread feed yet.
#include "base/diag.h"
#include "cli/thread_cli.h"
#include "core/i18n/i18n.h"

namespace mirvane::cli {

namespace {
base::Error not_yet(std::string_view what) {
  return base::Error(core::i18n_translate_fmt("{what} is not available in this build yet",
                                              {{"what", what}}));
}
}  // namespace

base::Status run_thread_view_cli(const ThreadCliArgs& args) { return not_yet(args.command); }

base::Status wait_and_print(const ThreadCliArgs&, std::uint64_t, const std::string&) {
  return not_yet("--wait");
}

}  // namespace mirvane::cli
