// The sandbox agent processes run in below full access: bubblewrap with the
// file system read-only outside the home folder, and of the home only the
// workspace (writable at edit), the agent's own folders (writable, with its
// configuration read-only in them), what the agent program needs to run and
// a short shared list (home_view.h), read-only; the app home, the daemon
// home and the credential places hidden even there. It gets a /tmp of its
// own, no System V IPC, an environment by allow-list (sandbox_env.h), and
// (on kernels with Landlock's scopes) no abstract unix sockets and no
// signals outside its own tree. At edit what git reads as configuration or
// runs, in every repository in or below the workspace, stays read-only
// (git_holds.h). Full access runs unsandboxed. Where bubblewrap cannot run,
// a sandboxed start is refused; nothing runs with more access than asked.
#pragma once

#include "base/result.h"
#include "platform/process.h"
#include "zorbel/agents/agent_setup.h"
#include "zorbel/process_control.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbel {

enum class SandboxLevel : std::uint8_t { none, read_only, edit };

// Whether the agent can ask the user before it acts (Claude Code, Codex, and
// ACP agents other than OpenCode, which has no modes). One-shot agents and
// OpenCode cannot.
bool agent_can_ask(const AgentSetup& setup);

// The sandbox for the setup's access level: none at full, read_only at
// read_only (and at ask for an agent that cannot ask), edit at edit and at
// ask otherwise (the agent's own approvals then guard each step).
SandboxLevel sandbox_level(const AgentSetup& setup);

// One mount of the sandbox, in the order bubblewrap is given them.
struct SandboxMount {
  enum class Kind : std::uint8_t {
    read_only,   // the path itself, unwritable
    writable,    // the path itself, writable
    hide_dir,    // an empty unwritable folder over it
    hide_file,   // an empty unwritable file over it
    scratch,     // an empty writable folder over it, the sandbox's own
    copy,        // `from` over it, writable
  };
  Kind kind;
  std::filesystem::path path;
  std::filesystem::path from = {};
  bool operator==(const SandboxMount&) const = default;
};

// What the sandbox shows. Paths are absolute and canonical; each exists.
struct SandboxLayout {
  SandboxLevel level = SandboxLevel::read_only;
  // Writable at edit, read-only otherwise.
  std::vector<std::filesystem::path> workspace;
  // The agent's own folders (its home, its login): always writable.
  std::vector<std::filesystem::path> own;
  // Shown read-only, also inside a hidden folder or home: the daemon's run
  // folder with the session's instruction files, the agent program's
  // install folders, the home's shared files (home_shared_paths), and the
  // command line's own files where the sandbox would hide them (the script
  // an interpreter runs, our program the agent calls with the shared
  // objects beside it; in /tmp by their folder).
  std::vector<std::filesystem::path> readable;
  // Read-only inside writable places: the agent's configuration in its own
  // folders (settings, hooks, MCP servers, plugins, instructions), and at
  // edit what git reads as configuration or runs (git_holds.h).
  std::vector<std::filesystem::path> frozen;
  // Writable folders bound onto themselves, so that they cannot be renamed
  // away from the frozen entries inside them (a repository's git folders
  // at edit).
  std::vector<std::filesystem::path> pinned;
  // Files the sandbox writes to in place of the agent's own (a private
  // copy, refreshed at each start): {copy, the file it stands for}.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copies;
  // The home folders shown only by the entries above: an empty unwritable
  // folder over each.
  std::vector<std::filesystem::path> homes;
  // The sandbox's own temporary folder (/tmp), empty at start; the agent's
  // TMPDIR.
  std::optional<std::filesystem::path> scratch;
  // Hidden folders and files; those at or below an own folder are left, and
  // so are those inside a hidden home that nothing shows.
  std::vector<std::filesystem::path> hidden_dirs, hidden_files;
  // The folder of the thread's control endpoint, writable, shown last.
  std::optional<std::filesystem::path> endpoint_dir;
};

// The mounts for the layout: every path with the mount it gets, shallower
// paths first (a deeper mount wins over the folders above it; at the same
// depth hiding wins over showing), the endpoint folder last.
std::vector<SandboxMount> sandbox_mounts(const SandboxLayout& layout);

// bubblewrap's arguments for the layout, up to and including "--": root
// read-only, own /dev and /proc in a pid and IPC namespace of its own, the
// mounts, dying with its parent, a session of its own, `cwd` as working
// folder.
std::vector<std::string> bwrap_args(const SandboxLayout& layout,
                                    const std::optional<std::filesystem::path>& cwd);

// The layout for an agent started with `cmd` (whose environment names the
// agent's HOME, XDG folders, CODEX_HOME, CLAUDE_CONFIG_DIR, PATH and
// MIRVANE_ENDPOINT, else ours): creates the agent's own folders that are
// missing (0700), as the agent would on its first run, and its configuration
// files that are missing (empty, "{}" for JSON), so that the sandbox can
// hold them read-only; refreshes the private copies. `level` must not be
// none.
SandboxLayout sandbox_layout(const AgentSetup& setup, const AgentCommand& cmd, SandboxLevel level);

// The command that runs `cmd` as the setup's access level allows: unchanged
// at full; else bubblewrap (`bwrap`, the program found by the caller or
// nullopt where it cannot run) around it, with `scope_ipc` set, TMPDIR the
// sandbox's /tmp, and the environment by allow-list (sandbox_confine with
// the agent's sign-in variables and the names of `setup.env`). Without bubblewrap a sandboxed level fails with a text naming
// the agent and the level.
mirvane::base::Result<AgentCommand> sandbox_command(
    AgentCommand cmd, const AgentSetup& setup, const std::optional<std::filesystem::path>& bwrap);

// What a sandboxed command is started without and within, whatever runs
// in it: `cmd.env` made the whole environment by allow-list
// (sandbox_env_allow_only with `own_env`, the program's own variables), so
// no other token and no authority of the user's session (the display and
// its cookie, the session bus, the key agents) passes, and the IPC scopes
// (`cmd.scope_ipc`). sandbox_command applies it with the agent's sign-in
// variables and launch settings; so does every other command wrapped in
// bubblewrap, with its own.
void sandbox_confine(AgentCommand& cmd, const std::vector<std::string>& own_env = {});

// bubblewrap's path when it is installed and can make its namespaces here
// (tried once per process, the answer kept).
std::optional<std::filesystem::path> usable_bwrap();

// The host's translation of the refusal text (whose "{agent}" and "{level}"
// places take the values given; "{level}" is given as the level's text,
// "read_only" ..., for the host to show by its own name). Set once at start, before any agent starts;
// unset, the English text is used.
using SandboxTextLookup = std::string (*)(
    std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& values);
void sandbox_set_text_lookup(SandboxTextLookup lookup);

// Starts an agent process for the setup: sandbox_command with usable_bwrap,
// then AgentChild::spawn. Every agent backend starts its process here.
mirvane::base::Result<std::shared_ptr<AgentChild>> spawn_agent_process(
    const AgentCommand& cmd, const AgentSetup& setup, boost::asio::any_io_executor ex,
    mirvane::platform::StdioSetup stdio = {});

}  // namespace zorbel
