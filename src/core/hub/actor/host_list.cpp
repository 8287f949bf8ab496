#include "core/hub/actor/host_list.h"

#include "core/links/remote/device_list.h"
#include "core/model/version.h"
#include "core/links/remote/local_device_name.h"
#include "core/model/process_flags.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/ssh/ssh_json.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A record with every field empty or false, in field order.
codec::Value device(std::string id, std::string name) {
  codec::Value d = codec::Value::object();
  d.set("id", codec::Value(std::move(id)));
  d.set("name", codec::Value(std::move(name)));
  d.set("app", codec::Value());
  for (const char* flag : {"is_self", "via_account", "account_online", "shares"})
    d.set(flag, codec::Value(false));
  d.set("peer", codec::Value());
  d.set("requires_pairing", codec::Value(false));
  for (const char* none : {"direct", "relay_rtt", "last_seen_at"}) d.set(none, codec::Value());
  d.set("ssh", codec::Value(false));
  d.set("version", codec::Value());
  d.set("self_update", codec::Value(false));
  d.set("server", codec::Value(false));
  return d;
}

}  // namespace

std::vector<codec::Value> build_host_list(
    const std::vector<std::pair<std::string, std::string>>& servers, const std::vector<PairedHost>& paired) {
  std::vector<codec::Value> out;
  // This device, without a relay account: "self". Sharing is off without
  // a peer store.
  codec::Value self = device("self", local_device_name());
  self.set("app", codec::Value("mirvane"));
  self.set("is_self", codec::Value(true));
  self.set("version", codec::Value(kVersion));
  self.set("self_update", codec::Value(is_server_build()));
  self.set("server", codec::Value(is_server_build()));
  out.push_back(std::move(self));
  for (const PairedHost& p : paired) {
    codec::Value d = device(p.id, p.name);
    d.set("shares", codec::Value(p.shares));
    out.push_back(std::move(d));
  }
  for (const auto& [id, name] : servers) {
    codec::Value s = device(ssh_device_id(id), name);
    s.set("shares", codec::Value(true));
    s.set("ssh", codec::Value(true));
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<codec::Value> refresh_hosts() {
  std::vector<PairedHost> paired;
  for (const Device& d : paired_devices())
    if (!d.peer_pending.value_or(false)) paired.push_back({d.id, d.name, d.shares});
  return build_host_list(ssh_server_names(), paired);
}

std::set<std::string, std::less<>> paired_device_ids() {
  std::set<std::string, std::less<>> ids;
  for (const Device& d : paired_devices()) ids.insert(d.id);
  return ids;
}

}  // namespace mirvane::core
