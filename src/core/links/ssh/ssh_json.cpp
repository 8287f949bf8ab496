/*
 * A thin layer between a server's request form and the servers store: look-ups go through the
 * device id, and a commit reads the entry back into a record before marking it.
 */
#include "core/links/ssh/ssh_json.h"

#include "core/model/ssh_records/servers.h"

namespace mirvane::core {

std::optional<base::codec::Value> ssh_server_entry(const std::string& id) {
  auto server = ssh_server_for_device(ssh_device_id(id));
  if (!server) return std::nullopt;
  return ssh_server_request_json(*server);
}

std::vector<std::pair<std::string, std::string>> ssh_server_names() {
  std::vector<std::pair<std::string, std::string>> out;
  for (SshServer& s : ssh_servers_list()) out.emplace_back(std::move(s.id), std::move(s.name));
  return out;
}

base::Status ssh_migration_commit(const base::codec::Value& server) {
  auto record = ssh_server_from_value(server);
  // The reason the entry did not read is dropped for this fixed text.
  if (!record.ok()) return base::Error("the SSH server changed during migration");
  return ssh_server_mark_core(*record);
}

}  // namespace mirvane::core
