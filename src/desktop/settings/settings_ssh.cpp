// The Settings entity's SSH servers page and editor, the Devices
// sub-pages, and the script page's tab and copy confirmation. A test reply
// is applied only to the form it tested (same generation), a save reply
// closes or reports into the editor only while it is the same opening.
#include "desktop/settings/settings.h"
#include "desktop/settings/settings_live.h"

#include "core/model/ssh_records/server_record.h"

namespace mirvane::desktop {

namespace codec = base::codec;
using namespace std::chrono_literals;

void Settings::select_devices_subpage(DevicesSubpage page) {
  devices_subpage_ = page;
  if (page == DevicesSubpage::SshServers)
    reload_ssh_servers();
  else
    refresh_devices();
  changed.notify(SettingsChange::Subpage);
}

// ------------------------------------------------------------ servers --

void Settings::reload_ssh_servers() {
  const uint64_t read = ++ssh_reads_;
  calls_->ssh_servers(live<base::Result<std::vector<core::SshServer>>>(
      [read](Settings& s, base::Result<std::vector<core::SshServer>> r) {
        if (s.ssh_reads_ != read) return;
        if (r.ok()) {
          s.ssh_servers_ = std::move(r).value();
        } else {
          s.ssh_error_ = r.error().message();
        }
        s.changed.notify(SettingsChange::Ssh);
      }));
}

void Settings::request_host_refresh() {
  if (desktop_.refresh_hosts) desktop_.refresh_hosts();
  changed.notify(SettingsChange::Ssh);
}

void Settings::refresh_ssh_servers() {
  if (device_service_busy_) return;
  device_service_busy_ = true;
  changed.notify(SettingsChange::Ssh);
  calls_->device_call("devices.state", codec::Value::object(),
                      live<base::Result<codec::Value>>([](Settings& s, base::Result<codec::Value> r) {
                        s.device_service_busy_ = false;
                        auto state = r.ok() ? device_service_state_from_value(*r)
                                            : base::Result<DeviceServiceState>(std::move(r).error());
                        if (state.ok())
                          s.device_state_ = std::move(state).value();
                        else
                          s.ssh_error_ = state.error().message();
                        s.reload_ssh_servers();
                        s.request_host_refresh();
                        s.refresh_devices();
                      }));
}

void Settings::share_ssh_server(const std::string& id) {
  auto it = ssh_share_status_.find(id);
  if (it != ssh_share_status_.end() && it->second.kind == ShareStatus::Kind::Sharing) return;
  ssh_share_status_[id] = ShareStatus{};
  changed.notify(SettingsChange::Ssh);
  calls_->device_call("devices.ssh_share", params_with("id", codec::Value(id)),
                      live<base::Result<codec::Value>>([id](Settings& s, base::Result<codec::Value> r) {
                        if (r.ok()) {
                          s.refresh_devices();
                          s.ssh_share_status_[id] = ShareStatus{ShareStatus::Kind::Shared, {}};
                        } else {
                          s.ssh_share_status_[id] = ShareStatus{ShareStatus::Kind::Failed, r.error().message()};
                        }
                        s.changed.notify(SettingsChange::Ssh);
                      }));
}

void Settings::ask_remove_ssh_server(const std::string& id) {
  confirm_ = SettingsConfirm{SettingsConfirm::Kind::RemoveSshServer, id};
  notify_devices();
}

void Settings::confirm_remove_ssh_server(const std::string& id) {
  confirm_.reset();
  notify_devices();
  remove_ssh_server(id);
}

void Settings::remove_ssh_server(const std::string& id) {
  calls_->device_call("devices.ssh_remove", params_with("id", codec::Value(id)),
                      live<base::Result<codec::Value>>([id](Settings& s, base::Result<codec::Value> r) {
                        if (!r.ok()) {
                          s.ssh_error_ = r.error().message();
                        } else {
                          s.ssh_error_.reset();
                          if (s.ssh_editor_ && s.ssh_editor_->editing_id == id) s.ssh_editor_.reset();
                        }
                        s.reload_ssh_servers();
                        s.request_host_refresh();
                      }));
}

// ------------------------------------------------------------- editor --

void Settings::open_ssh_editor(const std::optional<core::SshServer>& server) {
  SshEditor e;
  e.opening = ++ssh_openings_;
  if (server) {
    e.editing_id = server->id;
    e.form.name = server->name;
    if (!server->host.empty()) e.form.host = ssh_server_host_text(*server);
    if (server->port) e.form.port = std::to_string(*server->port);
    // A saved password stays in the service's keeping: the field starts
    // empty and a password server needs it typed again to be saved.
    if (server->identity_file) e.form.identity = *server->identity_file;
    e.form.auth = server->auth;
  }
  ssh_editor_ = std::move(e);
  ssh_error_.reset();
  changed.notify(SettingsChange::Ssh);
}

void Settings::close_ssh_editor() {
  ssh_editor_.reset();
  changed.notify(SettingsChange::Ssh);
}

namespace {

void form_changed(SshEditor& e) {
  ++e.generation;
  e.test = SshTestState{};
  e.error.reset();
}

}  // namespace

void Settings::on_ssh_editor_input(SshField field, std::string text) {
  if (!ssh_editor_) return;
  SshFormTexts& f = ssh_editor_->form;
  switch (field) {
    case SshField::Name: f.name = std::move(text); break;
    case SshField::Host: f.host = std::move(text); break;
    case SshField::Port: f.port = std::move(text); break;
    case SshField::Password: f.password = std::move(text); break;
    case SshField::Identity: f.identity = std::move(text); break;
  }
  form_changed(*ssh_editor_);
  changed.notify(SettingsChange::Ssh);
}

void Settings::set_ssh_auth(core::SshAuth auth) {
  if (!ssh_editor_) return;
  ssh_editor_->form.auth = auth;
  form_changed(*ssh_editor_);
  changed.notify(SettingsChange::Ssh);
}

std::optional<core::SshServer> Settings::ssh_editor_record() const {
  if (!ssh_editor_) return std::nullopt;
  return read_ssh_server_form(ssh_editor_->form, ssh_editor_->editing_id.value_or(std::string()));
}

void Settings::save_ssh_server() {
  if (!ssh_editor_ || ssh_editor_->saving) return;
  auto record = ssh_editor_record();
  if (!record) return;
  ssh_editor_->saving = true;
  const uint64_t opening = ssh_editor_->opening;
  changed.notify(SettingsChange::Ssh);
  calls_->device_call(
      "devices.ssh_save", core::ssh_server_request_json(*record),
      live<base::Result<codec::Value>>([opening](Settings& s, base::Result<codec::Value> r) {
        const bool ours = s.ssh_editor_ && s.ssh_editor_->opening == opening;
        if (!r.ok()) {
          if (ours) {
            s.ssh_editor_->saving = false;
            s.ssh_editor_->error = r.error().message();
          } else {
            s.ssh_error_ = r.error().message();
          }
        } else if (ours) {
          s.ssh_editor_.reset();
        }
        if (r.ok()) {
          s.reload_ssh_servers();
          s.request_host_refresh();
        } else {
          s.changed.notify(SettingsChange::Ssh);
        }
      }));
}

void Settings::test_ssh_server() {
  if (!ssh_editor_) return;
  auto record = ssh_editor_record();
  if (!record) return;
  ssh_editor_->test = SshTestState{SshTestState::Kind::Testing, {}};
  ssh_editor_->error.reset();
  const uint64_t generation = ssh_editor_->generation;
  const uint64_t opening = ssh_editor_->opening;
  changed.notify(SettingsChange::Ssh);
  // The service's ssh trusts a new server's key on first use: the key
  // known before and after the test tell what it accepted.
  auto current = [generation, opening](const Settings& s) {
    return s.ssh_editor_ && s.ssh_editor_->opening == opening && s.ssh_editor_->generation == generation;
  };
  const core::SshServer server = *record;
  calls_->ssh_host_key(server, live<std::optional<std::string>>([current, server](Settings& s,
                                                                                   std::optional<std::string> before) {
    if (!current(s)) return;
    s.calls_->device_call(
        "devices.ssh_test", core::ssh_server_request_json(server),
        s.live<base::Result<codec::Value>>([current, server, before](Settings& s, base::Result<codec::Value> r) {
          if (!current(s)) return;
          if (!r.ok() || !r->is_string()) {
            s.ssh_editor_->test = SshTestState{SshTestState::Kind::Failed,
                                               r.ok() ? "devices.ssh_test: the reply is not a text" : r.error().full()};
            s.changed.notify(SettingsChange::Ssh);
            return;
          }
          s.calls_->ssh_host_key(
              server, s.live<std::optional<std::string>>([current, before, system = r->as_string()](
                                                           Settings& s, std::optional<std::string> after) {
                if (!current(s)) return;
                SshTestState done{SshTestState::Kind::Succeeded, system};
                done.host_key_new = after && !before;
                done.host_key = std::move(after);
                s.ssh_editor_->test = std::move(done);
                s.changed.notify(SettingsChange::Ssh);
              }));
        }));
  }));
}

// ------------------------------------------------------------- script --

void Settings::select_script_platform(core::ScriptPlatform platform) {
  if (platform == script_platform_) return;
  script_platform_ = platform;
  copy_feedback_.reset();
  changed.notify(SettingsChange::Script);
}

void Settings::copy_script_text(const std::string& text) {
  if (desktop_.copy_text) desktop_.copy_text(text);
  const uint64_t token = copy_feedback_ ? *copy_feedback_ + 1 : 1;
  copy_feedback_ = token;
  changed.notify(SettingsChange::Script);
  later(2s, [token](Settings& s) {
    if (s.copy_feedback_ != token) return;
    s.copy_feedback_.reset();
    s.changed.notify(SettingsChange::Script);
  });
}

}  // namespace mirvane::desktop
