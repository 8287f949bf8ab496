// A program on a pseudo terminal of this computer, read on a thread of its
// own ("PTY reader") and written on another, so the UI never waits for it.
// Dropping the backend hangs the program up.
#pragma once

#include "desktop/terminal/terminal_backend.h"
#include "platform/pty.h"

#include "base/result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {

struct LocalShellStart {
  std::optional<std::filesystem::path> folder;
  // A program and its arguments (argv[0] first); none: the login shell.
  std::optional<std::vector<std::string>> program;
  std::vector<std::pair<std::string, std::string>> extra_env;
};

// The program's setup: the login shell (or `program`), in `folder` (else
// the home folder), with TERM, COLORTERM and TERM_PROGRAM set and the
// extra pairs after them.
platform::PtySetup local_shell_setup(const LocalShellStart& start, uint16_t cols, uint16_t rows);

base::Result<std::unique_ptr<TerminalBackend>> start_local_shell(const LocalShellStart& start,
                                                                 std::shared_ptr<TerminalShared> shared,
                                                                 NoticeSink notify);

}  // namespace mirvane::desktop
