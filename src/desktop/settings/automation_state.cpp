#include "desktop/settings/automation_state.h"

#include "base/codec/codec.h"
#include "core/model/i18n/i18n.h"
#include "desktop/service/service_call.h"
#include "desktop/settings/settings_live.h"

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

bool flag(const codec::Value& v, std::string_view key) {
  const codec::Value* f = v.find(key);
  return f && f->is_bool() && f->as_bool();
}

std::optional<std::string> text_of(const codec::Value* v, std::string_view key) {
  const codec::Value* f = v ? v->find(key) : nullptr;
  if (!f || !f->is_string()) return std::nullopt;
  return f->as_string();
}

}  // namespace

BrowserUseState browser_view(const std::optional<codec::Value>& status) {
  BrowserUseState view;
  if (!status) return view;
  view.connected = flag(*status, "extension_connected");
  view.headless_ready = flag(*status, "headless_available");
  const codec::Value* extension = status->find("extension");
  if (auto name = text_of(extension, "browser")) view.browser = *name;
  if (auto version = text_of(extension, "extension_version")) view.version = *version;
  return view;
}

PermissionsView permissions_view(const std::optional<codec::Value>& reply) {
  PermissionsView view;
  if (!reply) return view;
  view.supported = flag(*reply, "supported");
  view.accessibility = flag(*reply, "accessibility");
  view.screen_recording = flag(*reply, "screen_recording");
  if (auto app = text_of(&*reply, "app_name"); app && !app->empty()) view.app = *app;
  return view;
}

std::string browser_use_description(const BrowserUseState& view) {
  if (!view.connected) return core::i18n_translate_owned("Install the Mirvane Browser Extension first to enable.");
  return core::i18n_translate_owned("Extension connected") + " (" + view.browser + " " + view.version + ")";
}

std::string headless_description(const BrowserUseState& view) {
  return core::i18n_translate_owned("Run a background headless Chromium without the browser extension.") + " (" +
         core::i18n_translate_owned(view.headless_ready ? "Chromium ready" : "Chromium not detected") + ")";
}

std::string computer_status_line(const std::optional<codec::Value>& reply, bool device_chosen, bool has_error) {
  const PermissionsView p = permissions_view(reply);
  if (p.supported && p.accessibility && p.screen_recording)
    return core::i18n_translate_owned("Ready — Accessibility and Screen Recording permissions are granted.");
  if (p.supported)
    return core::i18n_translate_fmt("Enable “{app}” in macOS Accessibility and Screen Recording below.",
                                    {{"app", p.app}});
  if (!reply && device_chosen && has_error)
    return core::i18n_translate_owned("Could not check Computer Use permissions on this device.");
  return core::i18n_translate_owned("Computer Use is currently available on macOS devices only.");
}

std::string permissions_notice(const codec::Value& reply, bool request) {
  if (flag(reply, "accessibility") && flag(reply, "screen_recording"))
    return core::i18n_translate_owned("All required macOS permissions are granted.");
  if (request)
    return core::i18n_translate_owned(
        "Opened macOS permission check. Grant the missing permission(s) in System Settings, then click Check "
        "Permissions.");
  return core::i18n_translate_owned("Permission status refreshed.");
}

std::string_view system_settings_address(PermissionRow row) {
  return row == PermissionRow::Accessibility
             ? "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"
             : "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
}

bool shows_open_system_settings(bool granted, bool device_chosen, bool local_computer_use) {
  return !granted && !device_chosen && local_computer_use;
}

SettingsAutomation::SettingsAutomation(std::shared_ptr<AutomationCalls> calls, std::function<void()> notify)
    : calls_(std::move(calls)), notify_(std::move(notify)), self_(std::make_shared<SettingsAutomation*>(this)) {}

SettingsAutomation::~SettingsAutomation() = default;

template <class T>
std::function<void(T)> SettingsAutomation::for_device(std::function<void(SettingsAutomation&, T)> apply) {
  return [weak = std::weak_ptr<SettingsAutomation*>(self_), device = device_, apply = std::move(apply)](T value) {
    auto self = weak.lock();
    if (!self || !reply_still_applies(device, (*self)->device_)) return;
    apply(**self, std::move(value));
  };
}

void SettingsAutomation::reset() {
  policy_ = core::Policy{};
  notice_.reset();
  error_.reset();
  browser_status_.reset();
  permissions_.reset();
  loaded_ = false;
  loading_ = false;
  busy_ = false;
}

void SettingsAutomation::follow_device(const std::optional<std::string>& device) {
  if (device == device_) return;
  device_ = device;
  reset();
  notify_();
}

void SettingsAutomation::select_device(const std::optional<std::string>& device) {
  if (device == device_) return;
  follow_device(device);
  load();
}

void SettingsAutomation::load() {
  if (loading_) return;
  loading_ = true;
  error_.reset();
  notify_();
  calls_->automation_load(
      device_, for_device<base::Result<AutomationLoad>>([](SettingsAutomation& s, base::Result<AutomationLoad> r) {
        s.loaded_ = true;
        s.loading_ = false;
        if (!r.ok()) {
          s.error_ = r.error().full();
          s.notify_();
          return;
        }
        AutomationState& got = r->state;
        if (got.policy.ok())
          s.policy_ = std::move(got.policy).value();
        else if (!s.device_ && r->local)
          s.policy_ = std::move(*r->local);
        else if (s.device_)
          s.error_ = got.policy.error().full();
        // The first failure in the order of the calls is the one shown.
        if (got.browser.ok())
          s.browser_status_ = std::move(got.browser).value();
        else if (!s.error_)
          s.error_ = got.browser.error().full();
        if (got.permissions.ok())
          s.permissions_ = std::move(got.permissions).value();
        else if (!s.error_)
          s.error_ = got.permissions.error().full();
        s.notify_();
      }));
}

void SettingsAutomation::load_if_needed() {
  if (!loaded_ && !loading_ && !error_) load();
}

void SettingsAutomation::update(codec::Value changes, std::optional<std::string> notice) {
  busy_ = true;
  error_.reset();
  notice_.reset();
  notify_();
  calls_->automation_update(
      device_, std::move(changes),
      for_device<base::Result<codec::Value>>([notice = std::move(notice)](SettingsAutomation& s,
                                                                          base::Result<codec::Value> r) {
        s.busy_ = false;
        if (!r.ok()) {
          s.error_ = r.error().full();
        } else {
          // A reply that is not a policy leaves the shown one.
          if (auto policy = codec::from_value<core::Policy>(std::move(r).value()); policy.ok())
            s.policy_ = std::move(policy).value();
          s.notice_ = notice;
        }
        s.notify_();
      }));
}

void SettingsAutomation::set_switch(std::string_view key, bool on) { update(params_with(key, codec::Value(on))); }

void SettingsAutomation::revoke_site(const std::string& site) {
  update(params_with("revoke_site", codec::Value(site)), "Revoked " + site);
}

void SettingsAutomation::revoke_app(const std::string& app) {
  update(params_with("revoke_app", codec::Value(app)), "Revoked " + app);
}

void SettingsAutomation::check_permissions(bool request) {
  busy_ = true;
  error_.reset();
  notice_.reset();
  notify_();
  calls_->computer_permissions(
      device_, request,
      for_device<base::Result<codec::Value>>([request](SettingsAutomation& s, base::Result<codec::Value> r) {
        s.busy_ = false;
        if (!r.ok()) {
          s.error_ = r.error().full();
        } else {
          s.notice_ = permissions_notice(*r, request);
          s.permissions_ = std::move(r).value();
        }
        s.notify_();
      }));
}

void SettingsAutomation::open_system_settings(PermissionRow row,
                                              const std::function<void(const std::string&)>& open) {
  if (row == PermissionRow::Accessibility || permissions_view(permissions_).accessibility) check_permissions(true);
  if (open) open(std::string(system_settings_address(row)));
}

void SettingsAutomation::set_tab(int index) {
  tab_ = index == 1 ? 1 : 0;
  notify_();
}

}  // namespace mirvane::desktop
