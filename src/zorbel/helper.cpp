/*
 * Handles the helper words the executable may get as its first argument. `agent_helper_main` picks
 * the role; to run a program it hands the remaining arguments to `agent_helper_run`, which starts
 * the child, waits for it and gives back its exit code.
 */
#include "zorbel/helper.h"

#include "platform/process.h"

#include <unistd.h>

#include <string_view>

namespace zorbel {
namespace {

// `write` may take only part of the text, so the loop drops what went out and sends the rest; an
// error ends it silently.
void write_stderr(const std::string& s) {
  std::string_view left = s;
  while (!left.empty()) {
    ssize_t n = ::write(STDERR_FILENO, left.data(), left.size());
    if (n <= 0) return;
    left.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

// `argv` must not be empty, since the failure message reads `argv.front()`; the size check in
// `agent_helper_main` ensures that.
int agent_helper_run(const std::vector<std::string>& argv) {
  mirvane::platform::ProcessSetup setup;
  setup.argv = argv;
  namespace platform = mirvane::platform;
  const platform::StdioSetup inherit{platform::StdioMode::inherit, platform::StdioMode::inherit,
                                     platform::StdioMode::inherit};
  auto child = platform::spawn_piped(setup, inherit);
  if (!child) {
    write_stderr("zorbel: cannot start " + argv.front() + ": " + child.error().full() + "\n");
    return 127;
  }
  // A child that cannot be waited for (it was reaped elsewhere) is lost.
  auto st = platform::wait_child(child->pid);
  if (!st) return 1;
  return st->code;
}

HelperOutcome agent_helper_main(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  const std::string& word = args.front();
  if (word == "__hold" || word == "__held") {
    if (args.size() < 2) {
      // Both markers are told as the first one.
      write_stderr("zorbel __hold: no program\n");
      return {true, 2};
    }
    return {true, agent_helper_run({args.begin() + 1, args.end()})};
  }
  if (word == "__computer") {
    write_stderr("zorbel " + word + ": computer use needs macOS\n");
    return {true, 2};
  }
  return {};
}

}  // namespace zorbel
