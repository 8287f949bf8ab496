// The sandbox a thread's terminal runs in: the bubblewrap of its agents at
// the thread's level, showing the thread's folders, without any agent's own
// folders (a shell is not the agent and gets none of its state or login).
#pragma once

#include "base/result.h"
#include "zorbel/agents/sandbox.h"
#include "zorbel/process_control.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace zorbel {

// The level of a thread's shell at access `access`: none at full, edit at
// edit, read_only otherwise (a shell cannot ask before it acts, so ask
// holds it read-only).
SandboxLevel shell_sandbox_level(AccessLevel access);

// `cmd` (a shell, or a command through one) inside bubblewrap (`bwrap`, a
// usable one) at `level`, which must not be none: `workspace` (the thread's
// folders) writable at edit and read-only otherwise, the rest as the
// agents' sandbox shows it, in a pid namespace of its own that nothing it
// starts leaves. `cmd.cwd` is only its working folder, never shown for it.
// The shell keeps the terminal it runs on as its controlling terminal (no
// session of its own; that terminal is read by no one outside), and what
// it starts ends with the sandbox, whatever session it made itself. An
// error when the sandbox's layout cannot be made.
mirvane::base::Result<AgentCommand> sandbox_shell_command(AgentCommand cmd, SandboxLevel level,
                                                          const std::vector<std::filesystem::path>& workspace,
                                                          const std::filesystem::path& bwrap);

}  // namespace zorbel
