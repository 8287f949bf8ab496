// A configured SSH server as this device keeps it in ssh.json and sends it
// to the service when it is saved or tested, the memory of removed servers,
// and the checks every stored server passes. Pure functions over values.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// A server the user removed: adding the same target again takes back its
// id and `core`, and its device id still tells where its threads live.
struct SshRemoved {
  std::string id;
  std::string host;
  std::optional<std::string> user;
  std::optional<uint16_t> port;
  bool core = false;
};

// The content of ssh.json.
struct SshSaved {
  std::vector<SshServer> servers;
  std::vector<SshRemoved> removed;
  // Entries of `servers` that read but fail the checks (a hand edit, a
  // password the secret store cannot give now): never offered as devices,
  // written back exactly as they were read so no edit of the file loses
  // them.
  std::vector<base::codec::Value> kept;
};

// "default", "password" or "identity".
base::codec::Value ssh_auth_to_json(SshAuth auth);

// The place of a key of a server entry in declared order (`id` 0 ... `core`
// 8), 9 for any other key.
int ssh_server_field_index(std::string_view key);

// The form a server travels in with a save or test request: the file form
// plus `password` when one is present.
base::codec::Value ssh_server_request_json(const SshServer& server);

// One server entry (file or request form). Fails on a value of the wrong
// type, an unknown sign-in method, a repeated key and a missing `id`,
// `name` or `host` (in that order); other keys are skipped.
base::Result<SshServer> ssh_server_from_value(const base::codec::Value& entry);
base::Result<SshRemoved> ssh_removed_from_value(const base::codec::Value& entry);

// The whole text of ssh.json: indented, `servers` always, `removed` when not
// empty, never a password, no line break after the closing brace.
std::string ssh_saved_to_json(const SshSaved& saved);

// Reads ssh.json all or nothing: an object, `servers` and `removed` arrays
// of entries (missing lists are empty), other keys skipped, a repeated key
// or anything after the object a failure. Entries are not checked here.
// With `raw_servers`, the entries of `servers` as they stood, in order.
base::Result<SshSaved> ssh_saved_from_json(std::string_view text,
                                           std::vector<base::codec::Value>* raw_servers = nullptr);

// The checks of a stored server, in order: name, host, user, port, sign-in
// method. The error is the translated message of the first that fails.
base::Status ssh_server_validate(const SshServer& server);

// Same connection settings: host, user, port (absent differs from 22),
// sign-in method, identity file and password. Name, id and core are not
// compared.
bool ssh_server_same_target(const SshServer& a, const SshServer& b);

// Same target of an entry and a removed record: host, user and port, 22 in
// place of an absent port.
bool ssh_same_host_target(std::string_view host_a, const std::optional<std::string>& user_a,
                          std::optional<uint16_t> port_a, std::string_view host_b,
                          const std::optional<std::string>& user_b, std::optional<uint16_t> port_b);

}  // namespace mirvane::core
