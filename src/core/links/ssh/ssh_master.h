// One SSH connection per configured server, shared by all its tunnels and
// commands (OpenSSH connection sharing): a master `ssh -M -N` per server,
// started on first need, and every run for the server a client of its
// control socket, so that N tunnels are one sign-in. A run with settings
// other than the stored ones (a connection test before saving) or for a
// server not configured signs in on its own.
//
// The master is this service's child with no standard input or output (its
// standard error is kept for messages), in the foreground (ControlPersist=no:
// nothing forks away from us), and counts as ready only once `ssh -O check`
// answers on its socket. Clients never become masters (ControlMaster=no): a
// master that a run's own ssh forks off (ControlMaster=auto with
// ControlPersist) stays in that run's process tree, whose end kills it and
// every tunnel riding on it. A master that has ended is started again on the
// next need; the master of a server is ended when the server is removed or
// its settings change, and every master when the service stops. When a
// master cannot be set up (an ssh without connection sharing), runs sign in
// on their own as without sharing; that is logged once, and a master is
// tried again a minute later, then after 2, 4 … up to 30 minutes.
//
// The control sockets lie in a private folder (0700) of this process under
// the runtime folder, "<folder>/<short id>.sock", short enough for a socket
// address (ssh binds a longer temporary name first).
//
// Thread-safety: every call may come from any thread; a server's set-up
// runs one at a time.
#pragma once

#include "core/links/ssh/ssh_command.h"
#include "zorbel/process_control.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace mirvane::core {

// The background command for a run to `server` (ssh_base_command), as a
// client of the server's master when one is or can be set up; the caller
// appends the destination and the rest.
struct SshClientCommand {
  zorbel::AgentCommand command;
  // The run goes through the server's master.
  bool shared = false;
  // When shared: the master's count of standard-error lines before this
  // run, for ssh_master_messages.
  size_t master_mark = 0;
};
boost::asio::awaitable<SshClientCommand> ssh_client_command(const SshServer& server);

// The lines the master of `id` wrote to standard error after `since` (a
// run's master_mark; "" when none or no master): what the server said about
// a channel of that run, which the client does not see itself. Lines of runs
// side by side may mix in.
std::string ssh_master_messages(const std::string& id, size_t since);

// The process and control socket of the running master of server `id`.
std::optional<pid_t> ssh_master_pid(const std::string& id);
std::optional<std::filesystem::path> ssh_master_socket(const std::string& id);

// Ends the master of server `id` (removed, or its settings changed) and
// removes its socket; forgets a failed set-up.
void ssh_master_stop(const std::string& id);

// Ends every master and removes the sockets' folder (the service stops).
void ssh_masters_stop_all();

}  // namespace mirvane::core
