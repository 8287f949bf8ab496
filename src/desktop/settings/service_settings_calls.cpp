/*
 * Turns the settings pages' requests into service calls or blocking jobs and reports through
 * callbacks. Requests for a chosen device pass through the device_call() template, which adds the
 * device to the params; device_status_call() narrows such an answer to success or failure. Local
 * files, the database and the automation helpers run through run_blocking() instead. Jobs and
 * callbacks capture copies of the members and arguments they need and not this, so they do not
 * rely on the object living until they run.
 */
#include "desktop/settings/service_settings_calls.h"

#include "base/runtime.h"
#include "core/links/agents/agent_list_decode.h"
#include "core/links/connectors/pelluro_icons.h"
#include "core/links/policy/policy.h"
#include "core/links/ssh/ssh_host_key.h"
#include "core/model/db/settings.h"
#include "core/model/ssh_records/servers.h"
#include "base/files.h"

#include <boost/asio/co_spawn.hpp>
#include "desktop/settings/login_entry.h"
#include "desktop/settings/settings_live.h"

#include <fmt/format.h>

#include <variant>

namespace mirvane::desktop {

namespace codec = base::codec;

// entry is the login entry's path and exe the program it starts; both are fixed here, so
// login_start() and set_login_start() work on the same file.
ServiceSettingsCalls::ServiceSettingsCalls(ServiceTransport transport, BlockingRunner runner, Post post,
                                           std::filesystem::path entry, std::filesystem::path exe)
    : transport_(std::move(transport)),
      runner_(std::move(runner)),
      post_(std::move(post)),
      entry_(std::move(entry)),
      exe_(std::move(exe)) {}

// The answer is taken as a raw value and decoded in the callback, so done gets either the
// service's error or the decoded state.
void ServiceSettingsCalls::device_state(std::function<void(base::Result<DeviceServiceState>)> done) {
  desktop_service_call<codec::Value>(transport_, runner_, post_, "devices.state", codec::Value(),
                                     [done = std::move(done)](base::Result<codec::Value> r) {
                                       if (!r.ok()) return done(std::move(r).error());
                                       done(device_service_state_from_value(*r));
                                     });
}

// This form adds no device to the params and passes the answer on undecoded; the template below is
// for calls to a chosen device.
void ServiceSettingsCalls::device_call(std::string method, codec::Value params,
                                       std::function<void(base::Result<codec::Value>)> done) {
  desktop_service_call<codec::Value>(transport_, runner_, post_, std::move(method), std::move(params),
                                     std::move(done));
}

// done gets no key both when none is known and when the lookup fails, so a caller cannot tell the
// two apart.
void ServiceSettingsCalls::ssh_host_key(const core::SshServer& server,
                                        std::function<void(std::optional<std::string>)> done) {
  run_blocking<std::optional<std::string>>(
      runner_, post_, [server]() -> base::Result<std::optional<std::string>> { return core::ssh_known_host_key(server); },
      [done = std::move(done)](base::Result<std::optional<std::string>> r) {
        done(r.ok() ? std::move(r).value() : std::nullopt);
      });
}

void ServiceSettingsCalls::ssh_servers(std::function<void(base::Result<std::vector<core::SshServer>>)> done) {
  run_blocking<std::vector<core::SshServer>>(
      runner_, post_,
      []() -> base::Result<std::vector<core::SshServer>> {
        // The file itself: passwords stay with the service.
        const std::filesystem::path path = core::ssh_json_path();
        std::error_code ec;
        // A missing file is an empty list, not an error. This form of exists() does not throw and
        // returns false when the check itself fails, so that case gives an empty list too.
        if (!std::filesystem::exists(path, ec)) return std::vector<core::SshServer>{};
        // Each MIRVANE_TRY ends the job with the error, so a failed read or parse reaches done as
        // a failure and not as a shorter list.
        MIRVANE_TRY(text, base::read_file(path));
        MIRVANE_TRY(saved, core::ssh_saved_from_json(text));
        std::vector<core::SshServer> out;
        for (core::SshServer& s : saved.servers) {
          if (s.id.empty()) continue;
          // Cleared inside the job, before the record moves into the result, so no password
          // travels on to done.
          s.password.reset();
          out.push_back(std::move(s));
        }
        return out;
      },
      std::move(done));
}

void ServiceSettingsCalls::save_port(std::optional<uint16_t> port, std::function<void(base::Status)> done) {
  // The params are the bare port, or null for the default.
  codec::Value params = port ? codec::Value(uint64_t{*port}) : codec::Value();
  // Port 8080 goes out as the bare number 8080. The answer's content is dropped: done learns only
  // whether the call succeeded.
  desktop_service_call<codec::Value>(transport_, runner_, post_, "devices.save_port", std::move(params),
                                     [done = std::move(done)](base::Result<codec::Value> r) {
                                       if (!r.ok()) return done(std::move(r).error());
                                       done(base::Status());
                                     });
}

void ServiceSettingsCalls::login_start(std::function<void(base::Result<bool>)> done) {
  run_blocking<bool>(runner_, post_, [entry = entry_] { return read_desktop_login_entry(entry); }, std::move(done));
}

void ServiceSettingsCalls::set_login_start(bool on, std::function<void(base::Status)> done) {
  // run_blocking() carries a Result<T>, so a job without a value returns std::monostate and the
  // callback turns that back into a Status.
  run_blocking<std::monostate>(
      runner_, post_,
      [entry = entry_, exe = exe_, on]() -> base::Result<std::monostate> {
        auto r = write_desktop_login_entry(entry, on, exe);
        if (!r.ok()) return std::move(r).error();
        return std::monostate{};
      },
      [done = std::move(done)](base::Result<std::monostate> r) {
        if (!r.ok()) return done(std::move(r).error());
        done(base::Status());
      });
}

// A failed read counts as off: done takes a bare bool and has no way to carry the error.
void ServiceSettingsCalls::run_in_background(std::function<void(bool)> done) {
  run_blocking<bool>(
      runner_, post_, []() -> base::Result<bool> { return core::db_read_run_in_background(); },
      [done = std::move(done)](base::Result<bool> r) { done(r.ok() && *r); });
}

void ServiceSettingsCalls::set_run_in_background(bool on, std::function<void(base::Status)> done) {
  run_blocking<std::monostate>(
      runner_, post_,
      [on]() -> base::Result<std::monostate> {
        // Unlike the read in run_in_background(), a failed write does reach done as an error.
        auto r = core::db_write_run_in_background(on);
        if (!r.ok()) return std::move(r).error();
        return std::monostate{};
      },
      [done = std::move(done)](base::Result<std::monostate> r) {
        if (!r.ok()) return done(std::move(r).error());
        done(base::Status());
      });
}

// T is what the answer is decoded into. It is deduced when done is passed as a std::function over
// Result<T>, as in connectors_overview(); a lambda gives nothing to deduce from, so callers with
// one spell out device_call<codec::Value>.
template <class T>
void ServiceSettingsCalls::device_call(std::string method, codec::Value params, const Device& device,
                                       std::function<void(base::Result<T>)> done) {
  desktop_service_call<T>(transport_, runner_, post_, std::move(method),
                          rpc_params_with_device(std::move(params), device), std::move(done));
}

namespace {

// Builds {"enabled": true} or {"enabled": false}, the params both set_enabled calls share.
codec::Value enabled_params(bool enabled) {
  codec::Value v = codec::Value::object();
  v.set("enabled", codec::Value(enabled));
  return v;
}

}  // namespace

void ServiceSettingsCalls::connectors_overview(const Device& device,
                                               std::function<void(base::Result<core::pelluro::Overview>)> done) {
  // The method has no params of its own; the empty object is what the device gets added to.
  device_call("connectors.overview", codec::Value::object(), device, std::move(done));
}

void ServiceSettingsCalls::connectors_config(const Device& device,
                                             std::function<void(base::Result<core::pelluro::PublicConfig>)> done) {
  device_call("connectors.config", codec::Value::object(), device, std::move(done));
}

void ServiceSettingsCalls::jovix_overview(const Device& device,
                                          std::function<void(base::Result<core::jovix::Overview>)> done) {
  device_call("jovix.overview", codec::Value::object(), device, std::move(done));
}

void ServiceSettingsCalls::jovix_set_enabled(bool enabled, const Device& device,
                                             std::function<void(base::Result<core::jovix::PublicConfig>)> done) {
  device_call("jovix.set_enabled", enabled_params(enabled), device, std::move(done));
}

void ServiceSettingsCalls::jovix_create_link(const std::string& account_id, const Device& device,
                                             std::function<void(base::Result<core::jovix::StartLink>)> done) {
  codec::Value params = codec::Value::object();
  params.set("account_id", codec::Value(account_id));
  device_call("jovix.create_link", std::move(params), device, std::move(done));
}

void ServiceSettingsCalls::connectors_set_enabled(
    bool enabled, const Device& device, std::function<void(base::Result<core::pelluro::PublicConfig>)> done) {
  device_call("connectors.set_enabled", enabled_params(enabled), device, std::move(done));
}

void ServiceSettingsCalls::jovix_save_binding(const core::jovix::SaveBindingInput& input, const Device& device,
                                              std::function<void(base::Result<core::jovix::Overview>)> done) {
  auto params = codec::to_value(input);
  // Encoding can fail before anything is sent. done then runs at once on the caller's thread,
  // inside this call and not through post_, so the caller must be ready for it before this
  // returns.
  if (!params.ok()) return done(std::move(params).error());
  device_call("jovix.save_binding", std::move(params).value(), device, std::move(done));
}

void ServiceSettingsCalls::jovix_disconnect_account(const std::string& account_id, const Device& device,
                                                    std::function<void(base::Result<core::jovix::Overview>)> done) {
  device_call("jovix.disconnect_account", params_with("account_id", codec::Value(account_id)), device,
              std::move(done));
}

void ServiceSettingsCalls::cache_connector_icons(std::vector<std::pair<std::string, std::string>> icons,
                                                 std::function<void()> ran) {
  // The download runs on the runtime; only one that ran to its end is
  // told back.
  boost::asio::co_spawn(base::agent_runtime().executor(), core::pelluro::pelluro_cache_connector_icons(std::move(icons)),
                        [post = post_, ran = std::move(ran)](std::exception_ptr failed, uint64_t) {
                          // ran is skipped when the coroutine threw, so a caller must not wait for
                          // it as a sign of the end. post is a copy of post_, which keeps this
                          // step independent of the object's lifetime; the coroutine's own result
                          // is ignored.
                          if (!failed) post(ran);
                        });
}

// Takes the answer as a raw value and passes on only success or the error. agent_delete(),
// agent_launch_set() and agents_reload_env() go through it.
void ServiceSettingsCalls::device_status_call(std::string method, codec::Value params, const Device& device,
                                              std::function<void(base::Status)> done) {
  device_call<codec::Value>(std::move(method), std::move(params), device,
                            [done = std::move(done)](base::Result<codec::Value> r) {
                              if (!r.ok()) return done(std::move(r).error());
                              done(base::Status());
                            });
}

void ServiceSettingsCalls::agents_checked(const AgentDevice& device,
                                          std::function<void(base::Result<std::vector<AgentInfo>>)> done) {
  codec::Value params = codec::Value::object();
  params.set("check_updates", codec::Value(true));
  device_call<codec::Value>("agents.list", std::move(params), device,
                            [done = std::move(done)](base::Result<codec::Value> r) {
                              if (!r.ok()) return done(std::move(r).error());
                              // The list has its own decoder, so the call asks for the raw value
                              // and decodes it here.
                              done(core::agents_list_decode(*r));
                            });
}

void ServiceSettingsCalls::agent_config(const AgentDevice& device, const std::string& agent,
                                        std::function<void(base::Result<core::AgentConfigSnapshot>)> done) {
  device_call("agents.config_get", params_with("agent", codec::Value(agent)), device, std::move(done));
}

void ServiceSettingsCalls::agent_test(const AgentDevice& device, const std::string& agent,
                                      std::vector<std::string> extra_args,
                                      std::function<void(base::Result<std::chrono::milliseconds>)> done) {
  codec::Value params = params_with("agent", codec::Value(agent));
  // Each argument becomes its own entry in the array, so "-m" and "a b" stay two entries and are
  // neither joined nor split at the space.
  params.set("extra_args", codec::Value(codec::Array(extra_args.begin(), extra_args.end())));
  device_call<codec::Value>("agents.test", std::move(params), device,
                            [done = std::move(done)](base::Result<codec::Value> r) {
                              if (!r.ok()) return done(std::move(r).error());
                              const codec::Value* ms = r->find("elapsed_ms");
                              // A missing elapsed_ms, or one that is not an unsigned integer,
                              // becomes 0 ms and still counts as success, so 0 can also mean that
                              // no time was given. An answer of 250 gives 250 ms.
                              done(std::chrono::milliseconds(ms && ms->is_u64() ? ms->as_u64() : 0));
                            });
}

void ServiceSettingsCalls::agent_delete(const AgentDevice& device, const std::string& agent,
                                        std::function<void(base::Status)> done) {
  device_status_call("agents.delete", params_with("agent", codec::Value(agent)), device, std::move(done));
}

void ServiceSettingsCalls::agent_launch_set(const AgentDevice& device, core::LaunchSettings settings,
                                            std::vector<std::string> args, bool set_launch,
                                            std::function<void(base::Status)> done) {
  // set_launch goes to launch_set_params() with the settings and arguments, so the params are
  // complete before the device is added.
  device_status_call("agents.launch_set", core::launch_set_params(settings, args, set_launch), device,
                     std::move(done));
}

void ServiceSettingsCalls::agents_reload_env(const AgentDevice& device, std::function<void(base::Status)> done) {
  device_status_call("agents.reload_env", codec::Value::object(), device, std::move(done));
}

void ServiceSettingsCalls::automation_load(const Device& device,
                                           std::function<void(base::Result<AutomationLoad>)> done) {
  run_blocking<AutomationLoad>(
      runner_, post_,
      [rpc = automation_rpc_, device]() -> base::Result<AutomationLoad> {
        // The job returns a value even when the policy could not be read: that failure stays
        // inside load.state.policy, so done must look there and not only at the outer Result.
        AutomationLoad load(load_automation_state(rpc, device));
        // This computer's own file when its service could not tell.
        if (!device && !load.state.policy.ok()) load.local = core::automation_policy_load();
        return load;
      },
      std::move(done));
}

void ServiceSettingsCalls::automation_update(const Device& device, codec::Value changes,
                                             std::function<void(base::Result<codec::Value>)> done) {
  run_blocking<codec::Value>(
      runner_, post_,
      [rpc = automation_rpc_, device, changes = std::move(changes)] {
        // changes lives in the job, so the caller's value need not outlast the call; the helper's
        // answer or error goes to done as it is.
        return save_automation_settings(rpc, device, changes);
      },
      std::move(done));
}

void ServiceSettingsCalls::computer_permissions(const Device& device, bool request,
                                                std::function<void(base::Result<codec::Value>)> done) {
  // request goes unchanged to computer_use_permissions(), which runs as a blocking job like the
  // other helpers that take automation_rpc_.
  run_blocking<codec::Value>(
      runner_, post_,
      [rpc = automation_rpc_, device, request] { return computer_use_permissions(rpc, device, request); },
      std::move(done));
}

}  // namespace mirvane::desktop
