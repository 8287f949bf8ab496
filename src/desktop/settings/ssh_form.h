// The SSH server editor's form: its texts read into one server record (or
// nothing while it is incomplete), and the texts shown for a server.
// Plain C++; the record goes to the service as `ssh_server_request_json`.
#pragma once

#include "core/model/ssh_records/server_record.h"

#include <optional>
#include <string>

namespace mirvane::desktop {

// What the editor's inputs hold, as typed, and its sign-in choice.
struct SshFormTexts {
  std::string name;
  std::string host;
  std::string port;
  std::string password;
  std::string identity;
  core::SshAuth auth = core::SshAuth::Default;
};

// The record the form describes, none while it is incomplete: a name and
// a host (the part after the last "@" not at the start; the part before is
// the user), a port of 1-65535 with at most one leading "+" or none, a
// password (as typed) for password sign-in, an identity file for key
// sign-in. Only the chosen method's secret or file is taken. `id` is the
// edited server's, empty for a new one.
std::optional<core::SshServer> read_ssh_server_form(const SshFormTexts& form, const std::string& id);

// "user@host", or the host alone.
std::string ssh_server_host_text(const core::SshServer& s);
// The host text, then ":" and the port when it has one.
std::string ssh_server_address(const core::SshServer& s);

}  // namespace mirvane::desktop
