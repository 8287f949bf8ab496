// The Settings entity's calls as this desktop makes them: the device
// service's state and port save through the local service, the login entry
// on the blocking pool; every reply is posted back to the UI thread.
#pragma once

#include "base/codec/value.h"
#include "desktop/service/service_call.h"
#include "desktop/settings/settings.h"

#include <filesystem>

namespace mirvane::desktop {

// Implements the Settings entity's calls with three functions it is given: a transport that asks
// the service, a runner that takes jobs off the UI thread and a post that brings replies back to
// it. The private device_call template adds the device to the parameters and decodes the reply
// into the wanted type, and device_status_call does the same where only success matters. The
// inherited load is not overridden, so page loads handed to it do nothing here.
class ServiceSettingsCalls : public SettingsCalls {
 public:
  // The device's integration and agent calls carry "device"
  // (`rpc_params_with_device`); the Automation page's are device calls
  // (`device_rpc_call`).
  // `entry` is the login entry's file, `exe` the program it starts.
  ServiceSettingsCalls(ServiceTransport transport, BlockingRunner runner, Post post, std::filesystem::path entry,
                       std::filesystem::path exe);

  void device_state(std::function<void(base::Result<DeviceServiceState>)> done) override;
  void cache_connector_icons(std::vector<std::pair<std::string, std::string>> icons,
                             std::function<void()> ran) override;
  // This overload takes no device, so one has to be in params already, and it hands back the
  // undecoded reply. The private template of the same name is picked by its extra Device argument.
  void device_call(std::string method, base::codec::Value params,
                   std::function<void(base::Result<base::codec::Value>)> done) override;
  void ssh_servers(std::function<void(base::Result<std::vector<core::SshServer>>)> done) override;
  // The server reference need only live until this returns, so a job that runs later has to hold
  // its own copy. The same goes for the device, agent and account arguments below.
  void ssh_host_key(const core::SshServer& server, std::function<void(std::optional<std::string>)> done) override;
  // The parameters are the bare value, not an object: 8080 goes out as 8080 and none as null.
  void save_port(std::optional<uint16_t> port, std::function<void(base::Status)> done) override;
  // A missing entry file is a normal answer of false, not an error.
  void login_start(std::function<void(base::Result<bool>)> done) override;
  void set_login_start(bool on, std::function<void(base::Status)> done) override;
  void run_in_background(std::function<void(bool)> done) override;
  // Settings ignores the status and reads the value back, so done has to run after a failed write
  // too.
  void set_run_in_background(bool on, std::function<void(base::Status)> done) override;

  void agents_checked(const AgentDevice& device,
                      std::function<void(base::Result<std::vector<AgentInfo>>)> done) override;
  void agent_config(const AgentDevice& device, const std::string& agent,
                    std::function<void(base::Result<core::AgentConfigSnapshot>)> done) override;
  void agent_test(const AgentDevice& device, const std::string& agent, std::vector<std::string> extra_args,
                  std::function<void(base::Result<std::chrono::milliseconds>)> done) override;
  void agent_delete(const AgentDevice& device, const std::string& agent,
                    std::function<void(base::Status)> done) override;
  void agent_launch_set(const AgentDevice& device, core::LaunchSettings settings, std::vector<std::string> args,
                        bool set_launch, std::function<void(base::Status)> done) override;
  void agents_reload_env(const AgentDevice& device, std::function<void(base::Status)> done) override;

  void automation_load(const Device& device, std::function<void(base::Result<AutomationLoad>)> done) override;
  void automation_update(const Device& device, base::codec::Value changes,
                         std::function<void(base::Result<base::codec::Value>)> done) override;
  void computer_permissions(const Device& device, bool request,
                            std::function<void(base::Result<base::codec::Value>)> done) override;

  void connectors_overview(const Device& device,
                           std::function<void(base::Result<core::pelluro::Overview>)> done) override;
  void connectors_config(const Device& device,
                         std::function<void(base::Result<core::pelluro::PublicConfig>)> done) override;
  void jovix_overview(const Device& device, std::function<void(base::Result<core::jovix::Overview>)> done) override;
  // The reply holds just the config, so the caller keeps the overview it has and replaces the
  // config inside it; jovix_save_binding and jovix_disconnect_account answer with a whole overview
  // instead.
  void jovix_set_enabled(bool enabled, const Device& device,
                         std::function<void(base::Result<core::jovix::PublicConfig>)> done) override;
  void jovix_create_link(const std::string& account_id, const Device& device,
                         std::function<void(base::Result<core::jovix::StartLink>)> done) override;
  void connectors_set_enabled(bool enabled, const Device& device,
                              std::function<void(base::Result<core::pelluro::PublicConfig>)> done) override;
  void jovix_save_binding(const core::jovix::SaveBindingInput& input, const Device& device,
                          std::function<void(base::Result<core::jovix::Overview>)> done) override;
  void jovix_disconnect_account(const std::string& account_id, const Device& device,
                                std::function<void(base::Result<core::jovix::Overview>)> done) override;

 private:
  // `method` with `params` + device, decoded into T.
  template <class T>
  void device_call(std::string method, base::codec::Value params, const Device& device,
                   std::function<void(base::Result<T>)> done);
  // The same for a reply that only tells success.
  void device_status_call(std::string method, base::codec::Value params, const Device& device,
                          std::function<void(base::Status)> done);

  // Answers by return value, so the calling thread waits for the service; running the calls
  // through runner_ keeps the UI thread free.
  ServiceTransport transport_;
  // The Automation page's calls go to the device's own service methods.
  DeviceRpc automation_rpc_ = device_rpc_default();
  BlockingRunner runner_;
  // Settings compares its call counters without a lock, so done must reach it through this and not
  // straight from a runner_ job.
  Post post_;
  std::filesystem::path entry_;
  std::filesystem::path exe_;
};

}  // namespace mirvane::desktop
