#include "zorbel/daemon/daemon_state.h"

#include "zorbel/session/store.h"

namespace zorbel {

DaemonState::DaemonState(boost::asio::any_io_executor ex, std::string t, Config c,
                         uint16_t p, std::filesystem::path h)
    : executor(ex),
      token(std::move(t)),
      home(std::move(h)),
      sessions(session_state_load(std::move(c), home, ex)),
      config(std::make_shared<ConfigCell>(sessions)),
      config_changed(ex),
      shutdown(ex),
      machine(ex),
      computer(ex),
      port_(p) {}

std::map<std::string, std::string> DaemonState::hub_status_copy() const {
  std::lock_guard lock(hub_mu_);
  return hub_status_;
}

void DaemonState::hub_status_set(const std::string& url, std::string status) {
  std::lock_guard lock(hub_mu_);
  hub_status_[url] = std::move(status);
}

std::optional<std::string> DaemonState::hub_status_get(const std::string& url) const {
  std::lock_guard lock(hub_mu_);
  auto it = hub_status_.find(url);
  if (it == hub_status_.end()) return std::nullopt;
  return it->second;
}

void DaemonState::hub_status_remove(const std::string& url) {
  std::lock_guard lock(hub_mu_);
  hub_status_.erase(url);
}

uint16_t DaemonState::port() const {
  std::lock_guard lock(port_mu_);
  return port_;
}

void DaemonState::set_port(uint16_t p) {
  std::lock_guard lock(port_mu_);
  port_ = p;
}

}  // namespace zorbel
