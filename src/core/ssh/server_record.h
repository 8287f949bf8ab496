// A configured SSH server as this device keeps it in ssh.json and sends it
// to the service when it is saved or tested.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// How `ssh` signs in: its own configuration, the saved password, or a key
// file.
enum class SshAuth { Default, Password, Identity };

struct SshServer {
  std::string id;
  std::string name;
  std::string host;
  std::optional<std::string> user;
  std::optional<uint16_t> port;
  SshAuth auth = SshAuth::Default;
  std::optional<std::string> identity_file;
  std::optional<std::string> password;  // a secret: never written to ssh.json
  bool core = false;
};

// "default", "password" or "identity".
base::codec::Value ssh_auth_to_json(SshAuth auth);

// The form a server travels in with a save or test request: `id`, `name`,
// `host`, `user`, `port`, `auth`, `identity_file`, `password`, `core`, in
// that order; absent optional members left out, `core` only when true.
base::codec::Value ssh_server_request_json(const SshServer& server);

// One entry of ssh.json's `servers`. Fails on a value of the wrong type, an
// unknown sign-in method and a missing `id`, `name` or `host` (in that
// order); other keys are skipped.
base::Result<SshServer> ssh_server_from_value(const base::codec::Value& entry);

// The configured servers of ssh.json in stored order, without entries whose
// id is empty. None when the file is missing or any entry cannot be read.
std::vector<SshServer> ssh_servers_list();

}  // namespace mirvane::core
