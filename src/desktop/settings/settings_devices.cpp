// The Settings entity's device operations: the state poll, the device
// list and its measurement, the action runner and the operations built on
// it, the name editor, the connect panel's pairing runner, the
// authorization code (copied or as a QR code), remote updates and the
// browser sign-in. Replies are applied on the UI thread while the entity
// lives; those of a replaced poll or pairing run are dropped.
#include "desktop/kit/qr_code.h"
#include "desktop/service/device_list.h"
#include "desktop/service/service_call.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/settings_live.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

namespace codec = base::codec;
using namespace std::chrono_literals;

namespace {

bool polls_device_state(SettingsPage page) {
  return page == SettingsPage::General || page == SettingsPage::Integrations || page == SettingsPage::Devices ||
         page == SettingsPage::CloudAccount;
}

}  // namespace

void Settings::later(std::chrono::milliseconds delay, std::function<void(Settings&)> fn) {
  if (!desktop_.after) return;
  desktop_.after(delay, [weak = std::weak_ptr<Settings*>(self_), fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(**self);
  });
}

void Settings::notify_devices() {
  ++devices_revision_;
  changed.notify(SettingsChange::Devices);
}

// ---------------------------------------------------------------- poll --

void Settings::load_account_state() {
  state_polling_ = true;
  poll_device_state(++state_calls_, 0);
}

void Settings::poll_device_state(uint64_t poll, int32_t n) {
  calls_->device_state(live<base::Result<DeviceServiceState>>([poll, n](Settings& s, base::Result<DeviceServiceState> r) {
    if (s.state_calls_ != poll) return;
    s.apply_device_state(std::move(r), n);
    if (!s.state_polling_) return;
    s.later(1s, [poll, n](Settings& s) {
      if (s.state_calls_ == poll && s.state_polling_) s.poll_device_state(poll, n + 1);
    });
  }));
}

void Settings::apply_device_state(base::Result<DeviceServiceState> r, int32_t n) {
  if (!polls_device_state(page_)) {
    state_polling_ = false;
    // The Automation page reads the state once, without polling.
    if (page_ != SettingsPage::Automation) return;
  }
  if (!r.ok()) {
    device_error_ = r.error().message();
    poll_error_ = device_error_;
  } else {
    // A service that answers again no longer shows why it did not; errors
    // of the user's own actions stay until their next outcome.
    if (poll_error_ && device_error_ == poll_error_) device_error_.reset();
    poll_error_.reset();
    const bool signed_in_now = r->account && !(device_state_ && device_state_->account);
    const AccountStatus* before = device_state_ && device_state_->account ? &*device_state_->account : nullptr;
    const bool account_changed =
        (before != nullptr) != r->account.has_value() || (before && before->device_id != r->account->device_id);
    if (account_changed) copy_feedback_.reset();
    device_state_ = std::move(r).value();
    if (signed_in_now) reload_device_pages();
    if (page_ == SettingsPage::Devices && devices_subpage_ == DevicesSubpage::SshServers) reload_ssh_servers();
  }
  if (page_ == SettingsPage::Devices && n > 0 && n % 5 == 0) refresh_devices();
  changed.notify(SettingsChange::DeviceState);
}

// ---------------------------------------------------------- device list --

void Settings::refresh_devices() {
  if (refreshing_devices_) return;
  refreshing_devices_ = true;
  const bool fetch_version = !latest_server_version_;
  calls_->device_call(
      "devices.list", codec::Value::object(),
      live<base::Result<codec::Value>>([fetch_version](Settings& s, base::Result<codec::Value> r) {
        auto list = r.ok() ? desktop_devices_from_json_value(std::move(r).value())
                           : base::Result<std::vector<Device>>(std::move(r).error());
        auto finish = [](Settings& s, base::Result<std::vector<Device>> list, std::optional<std::string> version) {
          s.refreshing_devices_ = false;
          if (version) s.latest_server_version_ = std::move(version);
          if (list.ok()) {
            for (auto it = s.remote_updates_.begin(); it != s.remote_updates_.end();) {
              const RemoteUpdate& u = it->second;
              const bool reached =
                  (u.kind == RemoteUpdate::Kind::Restarting || u.kind == RemoteUpdate::Kind::Scheduled) &&
                  std::any_of(list->begin(), list->end(),
                              [&](const Device& d) { return d.id == it->first && d.version == u.text; });
              it = reached ? s.remote_updates_.erase(it) : std::next(it);
            }
            s.devices_.state = DeviceList::State::Loaded;
            s.devices_.devices = std::move(list).value();
            s.devices_.failure.clear();
          } else {
            s.devices_.state = DeviceList::State::Failed;
            s.devices_.failure = list.error().full();
          }
          s.notify_devices();
        };
        if (!fetch_version) return finish(s, std::move(list), std::nullopt);
        auto held = std::make_shared<base::Result<std::vector<Device>>>(std::move(list));
        s.calls_->device_call("devices.latest_server_version", codec::Value::object(),
                              s.live<base::Result<codec::Value>>([held, finish](Settings& s, base::Result<codec::Value> v) {
                                std::optional<std::string> version;
                                if (v.ok() && v->is_string()) version = v->as_string();
                                finish(s, std::move(*held), std::move(version));
                              }));
      }));
}

void Settings::measure_devices() {
  device_service_busy_ = true;
  notify_devices();
  calls_->device_call("devices.measure", codec::Value::object(),
                      live<base::Result<codec::Value>>([](Settings& s, base::Result<codec::Value> r) {
                        s.device_service_busy_ = false;
                        if (!r.ok()) s.device_error_ = r.error().full();
                        s.refresh_devices();
                      }));
}

void Settings::reload_device_pages() {
  refresh_devices();
  if (page_ == SettingsPage::Integrations) {
    connectors_page_load();
  } else {
    connectors_overview_.reset();
  }
  if (desktop_.refresh_hosts) desktop_.refresh_hosts();
  notify_devices();
  changed.notify(SettingsChange::PairedDevices);
}

// --------------------------------------------------------- action runner --

void Settings::run_device_action(std::string method, codec::Value params) {
  device_action_busy_ = true;
  device_error_.reset();
  confirm_.reset();
  notify_devices();
  calls_->device_call(std::move(method), std::move(params),
                      live<base::Result<codec::Value>>([](Settings& s, base::Result<codec::Value> r) {
                        s.device_action_busy_ = false;
                        if (!r.ok()) s.device_error_ = r.error().full();
                        s.reload_device_pages();
                      }));
}

void Settings::unpair_device(const std::string& key) { run_device_action("devices.unpair", params_with("key", codec::Value(key))); }
void Settings::revoke_device(const std::string& id) { run_device_action("devices.revoke", params_with("id", codec::Value(id))); }

void Settings::remove_peer(const std::string& key, bool pending) {
  if (pending) return unpair_device(key);
  ask_unpair(key);
}

void Settings::accept_request(const std::string& key) { run_device_action("devices.accept", params_with("key", codec::Value(key))); }
void Settings::decline_request(const std::string& key) { run_device_action("devices.decline", params_with("key", codec::Value(key))); }
void Settings::set_hosting(bool on) { run_device_action("devices.set_hosting", params_with("enabled", codec::Value(on))); }
void Settings::set_strict(bool on) { run_device_action("devices.set_strict", params_with("enabled", codec::Value(on))); }

void Settings::ask_unpair(const std::string& key) {
  confirm_ = SettingsConfirm{SettingsConfirm::Kind::Unpair, key};
  notify_devices();
}

void Settings::ask_revoke(const std::string& id) {
  confirm_ = SettingsConfirm{SettingsConfirm::Kind::Revoke, id};
  notify_devices();
}

void Settings::ask_sign_out() {
  confirm_ = SettingsConfirm{SettingsConfirm::Kind::SignOut, {}};
  notify_devices();
}

void Settings::cancel_confirm() {
  confirm_.reset();
  notify_devices();
}

// -------------------------------------------------------- remote update --

void Settings::update_device(const std::string& id) {
  if (auto it = remote_updates_.find(id); it != remote_updates_.end() && it->second.kind == RemoteUpdate::Kind::Requested)
    return;
  remote_updates_[id] = RemoteUpdate{RemoteUpdate::Kind::Requested, {}};
  notify_devices();
  calls_->device_call("devices.update_remote", params_with("id", codec::Value(id)),
                      live<base::Result<codec::Value>>([id](Settings& s, base::Result<codec::Value> r) {
                        auto outcome = r.ok() ? update_outcome_from_value(std::move(r).value())
                                              : base::Result<UpdateOutcome>(std::move(r).error());
                        if (!outcome.ok()) {
                          s.remote_updates_[id] = RemoteUpdate{RemoteUpdate::Kind::Failed, outcome.error().full()};
                        } else if (outcome->status == "up_to_date") {
                          s.remote_updates_.erase(id);
                          s.refresh_devices();
                        } else {
                          const auto kind = outcome->status == "restarting" ? RemoteUpdate::Kind::Restarting
                                                                            : RemoteUpdate::Kind::Scheduled;
                          s.remote_updates_[id] = RemoteUpdate{kind, outcome->version};
                        }
                        s.notify_devices();
                      }));
}

// ---------------------------------------------------------- name editor --

void Settings::start_rename(const std::string& id, const std::string& name) {
  renaming_ = id;
  rename_text_ = name;
  notify_devices();
}

void Settings::cancel_rename() {
  renaming_.reset();
  notify_devices();
}

void Settings::rename_device(std::string_view text) {
  std::optional<std::string> id = std::move(renaming_);
  renaming_.reset();
  if (!id) {
    notify_devices();
    return;
  }
  codec::Value p = codec::Value::object();
  p.set("id", codec::Value(*id));
  p.set("name", codec::Value(std::string(base::trim_unicode_space(text))));
  run_device_action("devices.rename", std::move(p));
}

// -------------------------------------------------------- connect panel --

void Settings::start_pairing(std::string method, codec::Value params) {
  pairing_ = PairingState{};
  pairing_busy_ = true;
  pairing_done_ = false;
  const uint64_t run = ++pairing_runs_;
  notify_devices();
  calls_->device_call(std::move(method), std::move(params),
                      live<base::Result<codec::Value>>([run](Settings& s, base::Result<codec::Value> r) {
                        if (s.pairing_runs_ != run) return;
                        auto request = r.ok() ? pair_request_from_value(std::move(r).value())
                                              : base::Result<PairRequest>(std::move(r).error());
                        s.pairing_busy_ = false;
                        s.pairing_done_ = false;
                        if (!request.ok()) {
                          s.pairing_ = PairingState{std::nullopt, request.error().full()};
                          s.notify_devices();
                          return;
                        }
                        std::string key = request->public_key;
                        s.pairing_ = PairingState{std::move(request).value(), std::nullopt};
                        s.refresh_devices();
                        s.notify_devices();
                        s.check_pairing(run, std::move(key));
                      }));
}

void Settings::check_pairing(uint64_t run, std::string key) {
  later(2s, [run, key = std::move(key)](Settings& s) {
    if (s.pairing_runs_ != run) return;
    s.calls_->device_call(
        "devices.check", params_with("key", codec::Value(key)),
        s.live<base::Result<codec::Value>>([run, key](Settings& s, base::Result<codec::Value> r) {
          if (s.pairing_runs_ != run || !s.pairing_ || !s.pairing_->request || s.pairing_->request->public_key != key)
            return;
          if (r.ok() && r->is_bool() && r->as_bool()) {
            s.pairing_done_ = true;
            s.reload_device_pages();
            return;
          }
          s.check_pairing(run, key);
        }));
  });
}

void Settings::close_pairing() {
  if (pairing_ && pairing_->request && !pairing_done_) unpair_device(pairing_->request->public_key);
  pairing_.reset();
  ++pairing_runs_;
  pairing_busy_ = false;
  refresh_devices();
  notify_devices();
}

void Settings::open_pairing() {
  close_pairing();
  pairing_ = PairingState{};
  pairing_busy_ = false;
  pairing_done_ = false;
  ++pairing_opens_;
  notify_devices();
}

void Settings::pair_with_code(std::string_view text) {
  const std::string_view code = base::trim_unicode_space(text);
  if (code.empty()) {
    if (pairing_) pairing_->error = core::i18n_translate_owned("Paste the authorization code from the other device.");
    notify_devices();
    return;
  }
  start_pairing("devices.pair", params_with("code", codec::Value(std::string(code))));
}

void Settings::pair_with_account_device(const std::string& id) {
  close_pairing();
  start_pairing("devices.pair_account", params_with("id", codec::Value(id)));
}

// --------------------------------------------------- authorization code --

void Settings::copy_invite_code() {
  calls_->device_call("devices.invite", codec::Value::object(),
                      live<base::Result<codec::Value>>([](Settings& s, base::Result<codec::Value> r) {
                        if (!r.ok() || !r->is_string()) {
                          s.device_error_ = r.ok() ? "devices.invite: the reply is not text" : r.error().message();
                          s.notify_devices();
                          return;
                        }
                        if (s.desktop_.copy_text) s.desktop_.copy_text(r->as_string());
                        s.invite_copied_ = true;
                        s.notify_devices();
                        s.later(1500ms, [](Settings& s) {
                          s.invite_copied_ = false;
                          s.notify_devices();
                        });
                      }));
}

void Settings::show_invite_qr() {
  calls_->device_call("devices.invite", codec::Value::object(),
                      live<base::Result<codec::Value>>([](Settings& s, base::Result<codec::Value> r) {
                        if (!r.ok() || !r->is_string()) {
                          s.device_error_ = r.ok() ? "devices.invite: the reply is not text" : r.error().message();
                          s.notify_devices();
                          return;
                        }
                        auto svg = qr_code_svg_text(r->as_string());
                        if (!svg) {
                          s.device_error_ =
                              core::i18n_translate_owned("The authorization code is too long for a QR code.");
                          s.notify_devices();
                          return;
                        }
                        s.invite_qr_ = InviteQr{r->as_string(), std::move(*svg)};
                        s.notify_devices();
                        const size_t requests = s.device_state_ ? s.device_state_->requests.size() : 0;
                        s.watch_invite_qr(++s.qr_watches_, requests, 0);
                      }));
}

void Settings::watch_invite_qr(uint64_t watch, size_t requests, int ticks) {
  // Ten minutes of one-second checks.
  if (ticks >= 600) return;
  later(1s, [watch, requests, ticks](Settings& s) {
    if (s.qr_watches_ != watch || !s.invite_qr_) return;
    if (s.device_state_ && s.device_state_->requests.size() > requests) return s.close_invite_qr();
    if (s.page_ != SettingsPage::Devices) return;
    s.watch_invite_qr(watch, requests, ticks + 1);
  });
}

void Settings::close_invite_qr() {
  if (!invite_qr_) return;
  invite_qr_.reset();
  ++qr_watches_;
  notify_devices();
}

// -------------------------------------------------------------- sign-in --

void Settings::start_sign_in() {
  device_error_.reset();
  notify_devices();
  calls_->device_call("devices.login", codec::Value::object(),
                      live<base::Result<codec::Value>>([](Settings& s, base::Result<codec::Value> r) {
                        if (!r.ok()) {
                          s.device_error_ = r.error().full();
                        } else if (!r->is_string()) {
                          s.device_error_ = "devices.login: the reply is not text";
                        } else if (auto address = web_link(r->as_string()); !address.ok()) {
                          s.device_error_ = address.error().full();
                        } else if (s.desktop_.open_address) {
                          s.desktop_.open_address(*address);
                        }
                        s.notify_devices();
                      }));
}

void Settings::cancel_sign_in() { run_device_action("devices.cancel_login", codec::Value::object()); }
void Settings::sign_out() { run_device_action("devices.sign_out", codec::Value::object()); }

}  // namespace mirvane::desktop
