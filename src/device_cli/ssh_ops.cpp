#include "device_cli/ssh_ops.h"

#include "base/utf8.h"
#include "core/links/control_socket/control_client.h"
#include "device_cli/service_call.h"
#include "core/links/ssh/ssh_host_key.h"
#include "core/model/ssh_records/servers.h"

#include <algorithm>
#include <array>
#include <utility>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The device methods are the service's own, next to its desktop methods
// (not a device's `call` methods); asked as the process's calling thread.
base::Result<codec::Value> call_here(std::string_view method, const codec::Value& params) {
  return local_service_call(method, params, caller_thread());
}

codec::Value ok_id(const std::string& id) {
  return json_object({{"ok", codec::Value(true)}, {"id", codec::Value(id)}});
}

codec::Value text_or_null(const std::optional<std::string>& v) {
  return v ? codec::Value(*v) : codec::Value(nullptr);
}

}  // namespace

base::Result<codec::Value> ssh_ops_save(SshServer server) {
  // The service picks the id of a new server (or takes back the one a
  // removed entry for the same address had); only its answer names it.
  if (base::trim_unicode_space(server.id).empty()) server.id.clear();
  MIRVANE_TRY(reply, call_here("devices.ssh_save", ssh_server_request_json(server)));
  const codec::Value* id = reply.is_object() ? reply.find("id") : nullptr;
  if (!id || !id->is_string() || id->as_string().empty())
    return base::Error("the service did not name the server it saved");
  return ok_id(id->as_string());
}

base::Result<codec::Value> ssh_ops_test(const SshServer& server) {
  // The service's ssh trusts a new server's key on first use: what it
  // accepted is shown by the key's fingerprint.
  const auto known_before = ssh_known_host_key(server);
  MIRVANE_TRY(reply, call_here("devices.ssh_test", ssh_server_request_json(server)));
  if (!reply.is_string()) return reply;
  codec::Value out = json_object({{"ok", codec::Value(true)}, {"system", std::move(reply)}});
  codec::Value host_key;
  if (auto key = ssh_known_host_key(server))
    host_key = json_object({{"fingerprint", codec::Value(*key)}, {"first_seen", codec::Value(!known_before)}});
  out.set("host_key", std::move(host_key));
  return out;
}

base::Result<codec::Value> ssh_ops_remove(const std::string& id) {
  const std::vector<SshServer> servers = ssh_servers_list();
  if (std::none_of(servers.begin(), servers.end(), [&](const SshServer& s) { return s.id == id; }))
    return base::make_error("no SSH server has the id {}", id);
  MIRVANE_TRY(reply, call_here("devices.ssh_remove", json_object({{"id", codec::Value(id)}})));
  (void)reply;
  return ok_id(id);
}

base::Result<codec::Value> ssh_ops_share(const std::string& id) {
  return call_here("devices.ssh_share", json_object({{"id", codec::Value(id)}}));
}

codec::Value device_ops_state() {
  const std::vector<SshServer> servers = ssh_servers_list();
  codec::Value connections = codec::Value::object();
  if (auto state = call_here("devices.state", codec::Value::object()); state.ok()) {
    if (const codec::Value* c = state->find("ssh_connections"); c && c->is_object()) connections = *c;
  }
  codec::Value list = codec::Value::array();
  for (const SshServer& s : servers) {
    codec::Value e = codec::Value::object();
    e.set("id", codec::Value(s.id));
    e.set("machine", codec::Value(ssh_device_id(s.id)));
    e.set("name", codec::Value(s.name));
    e.set("host", codec::Value(s.host));
    e.set("user", text_or_null(s.user));
    e.set("port", s.port ? codec::Value(static_cast<uint64_t>(*s.port)) : codec::Value(nullptr));
    e.set("auth", ssh_auth_to_json(s.auth));
    e.set("identity_file", text_or_null(s.identity_file));
    e.set("core", codec::Value(s.core));
    const codec::Value* c = connections.find(s.id);
    e.set("connection", c ? *c : codec::Value(nullptr));
    list.push_back(std::move(e));
  }
  return json_object({{"servers", std::move(list)}});
}

base::Result<codec::Value> device_ops_admin(std::string_view action, codec::Value params) {
  // The first four take no parameters: whatever came is not sent.
  static constexpr std::array<std::string_view, 11> kActions = {
      "list",   "state",  "measure", "invite",  "rename",        "revoke",
      "unpair", "accept", "decline", "update_remote", "set_sharing"};
  for (size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i] != action) continue;
    if (i < 4) params = codec::Value::object();
    return call_here("devices." + std::string(action), params);
  }
  return base::make_error("unknown device admin action `{}`", action);
}

}  // namespace mirvane::core
