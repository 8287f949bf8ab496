#include "core/ssh/servers.h"

#include <map>
#include <mutex>

namespace mirvane::core {
namespace {

struct Entry {
  bool core = false;
  bool removed = false;
};

// The servers store of this process.
struct Store {
  std::mutex mu;
  std::map<std::string, Entry, std::less<>> servers;
};

Store& store() {
  static Store* s = new Store;
  return *s;
}

}  // namespace

void ssh_servers_put(const std::string& name, bool core, bool removed) {
  Store& s = store();
  std::lock_guard lock(s.mu);
  s.servers[name] = Entry{core, removed};
}

bool ssh_device_has_core(std::string_view device) {
  constexpr std::string_view kPrefix = "ssh:";
  if (device.substr(0, kPrefix.size()) != kPrefix) return false;
  Store& s = store();
  std::lock_guard lock(s.mu);
  auto it = s.servers.find(device.substr(kPrefix.size()));
  return it != s.servers.end() && it->second.core;
}

std::string ssh_device_id(std::string_view name) { return "ssh:" + std::string(name); }

std::string ssh_target_label(std::string_view host, std::optional<std::string_view> user,
                             std::optional<uint16_t> port) {
  std::string out;
  if (user) {
    out += *user;
    out += '@';
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

bool is_ssh_device_id(std::string_view device) { return device.substr(0, 4) == "ssh:"; }

bool ssh_server_configured(std::string_view device) {
  if (!is_ssh_device_id(device)) return false;
  Store& s = store();
  std::lock_guard lock(s.mu);
  auto it = s.servers.find(device.substr(4));
  return it != s.servers.end() && !it->second.removed;
}

}  // namespace mirvane::core
