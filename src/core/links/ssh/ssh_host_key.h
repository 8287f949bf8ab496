// The host key OpenSSH trusts for a configured server: the servers are
// trusted on first use (`StrictHostKeyChecking=accept-new`), so what was
// accepted is shown to the user by its fingerprint, and a changed key is
// refused by `ssh` itself (ssh_errors.h names that failure).
#pragma once

#include "core/model/ssh_records/server_record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The key type and fingerprint ("ED25519 SHA256:...") of the first key the
// known-hosts files of `ssh -G` hold for the server (its host key alias or
// host name, "[host]:port" off port 22); none when they hold none or ssh
// cannot say. Runs MIRVANE_SSH (or "ssh") and ssh-keygen; blocking.
std::optional<std::string> ssh_known_host_key(const SshServer& server);

// What `ssh -G` prints, as far as the known-hosts look-up needs it: the
// pattern of the server's entries and the user's and the system's files.
struct KnownHostsQuery {
  std::string pattern;
  std::vector<std::string> files;
};
std::optional<KnownHostsQuery> known_hosts_query(std::string_view ssh_g_output);

// The "TYPE SHA256:..." of the first key line `ssh-keygen -l -F` printed.
std::optional<std::string> fingerprint_of(std::string_view ssh_keygen_output);

}  // namespace mirvane::core
