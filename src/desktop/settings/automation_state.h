// The Automation page's state for one device at a time: the device's
// automation policy, the browser and computer-use status replies, the
// notice and error lines, the tab, and the load, change and permission
// check that fill them. Plain C++ on the UI thread; each reply is applied
// only while the state lives and still works on the device the call
// started with.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/policy/policy.h"
#include "desktop/service/automation_requests.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// One load of the page: the three replies, and this computer's stored
// policy when the page shows this computer and its policy call failed.
struct AutomationLoad {
  AutomationState state;
  std::optional<core::Policy> local;
  explicit AutomationLoad(AutomationState s, std::optional<core::Policy> l = std::nullopt)
      : state(std::move(s)), local(std::move(l)) {}
};

// The page's calls, each on the device's service (none: this computer),
// run off the UI thread and answered on it, once.
class AutomationCalls {
 public:
  virtual ~AutomationCalls() = default;
  using Device = std::optional<std::string>;
  virtual void automation_load(const Device& device, std::function<void(base::Result<AutomationLoad>)> done) {
    (void)device;
    done(base::Error("the background service is not available"));
  }
  // "automation.config" with `changes`; the whole policy afterwards.
  virtual void automation_update(const Device& device, base::codec::Value changes,
                                 std::function<void(base::Result<base::codec::Value>)> done) {
    (void)device;
    (void)changes;
    done(base::Error("the background service is not available"));
  }
  // "computer.permissions" {request}.
  virtual void computer_permissions(const Device& device, bool request,
                                    std::function<void(base::Result<base::codec::Value>)> done) {
    (void)device;
    (void)request;
    done(base::Error("the background service is not available"));
  }
};

// What the page reads of a "browser.status" reply.
struct BrowserUseState {
  bool connected = false;
  std::string browser = "chrome";
  std::string version;
  bool headless_ready = false;
};
BrowserUseState browser_view(const std::optional<base::codec::Value>& status);

// What the page reads of a "computer.permissions" reply.
struct PermissionsView {
  bool supported = false;
  bool accessibility = false;
  bool screen_recording = false;
  std::string app = "Mirvane";
};
PermissionsView permissions_view(const std::optional<base::codec::Value>& reply);

// The translated descriptions of the browser rows.
std::string browser_use_description(const BrowserUseState& view);
std::string headless_description(const BrowserUseState& view);
// The translated description of "Enable Computer Use".
std::string computer_status_line(const std::optional<base::codec::Value>& reply, bool device_chosen,
                                 bool has_error);
// The translated notice after a successful permission check.
std::string permissions_notice(const base::codec::Value& reply, bool request);

// The two rows of the macOS permissions list.
enum class PermissionRow : uint8_t { Accessibility, ScreenRecording };
// The System Settings address of a row.
std::string_view system_settings_address(PermissionRow row);
// Whether a row shows "Open System Settings": a missing permission of
// this computer, and only where this computer can do computer use.
bool shows_open_system_settings(bool granted, bool device_chosen, bool local_computer_use);

class SettingsAutomation {
 public:
  SettingsAutomation(std::shared_ptr<AutomationCalls> calls, std::function<void()> notify);
  ~SettingsAutomation();
  SettingsAutomation(const SettingsAutomation&) = delete;
  SettingsAutomation& operator=(const SettingsAutomation&) = delete;

  // None: this computer.
  const std::optional<std::string>& device() const { return device_; }
  // Another device resets the state (the tab stays) and loads it; the same
  // device changes nothing.
  void select_device(const std::optional<std::string>& device);
  // The same reset without the load (a draw starts it).
  void follow_device(const std::optional<std::string>& device);

  // One load of the three replies; refused while one runs.
  void load();
  // A draw's follow-up: loads while nothing was loaded, none is running
  // and no error is shown.
  void load_if_needed();
  // One policy change; the returned policy replaces the shown one and
  // `notice` is shown.
  void update(base::codec::Value changes, std::optional<std::string> notice = std::nullopt);
  // A switch: {key: on}, without a notice.
  void set_switch(std::string_view key, bool on);
  // "Revoke": {revoke_site | revoke_app: entry}, notice "Revoked <entry>".
  void revoke_site(const std::string& site);
  void revoke_app(const std::string& app);
  void check_permissions(bool request);
  // "Open System Settings" of a row: the permission check first (request
  // true) on the Accessibility row always and on the Screen Recording row
  // only when accessibility is granted, then `open` with the address.
  void open_system_settings(PermissionRow row, const std::function<void(const std::string&)>& open);

  void set_tab(int index);
  int tab() const { return tab_; }

  const core::Policy& policy() const { return policy_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<base::codec::Value>& browser_status() const { return browser_status_; }
  const std::optional<base::codec::Value>& permissions() const { return permissions_; }
  bool loaded() const { return loaded_; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }

 private:
  void reset();
  // Wraps `apply` so it runs only while this state lives and still shows
  // the device it shows now.
  template <class T>
  std::function<void(T)> for_device(std::function<void(SettingsAutomation&, T)> apply);

  std::shared_ptr<AutomationCalls> calls_;
  std::function<void()> notify_;
  std::shared_ptr<SettingsAutomation*> self_;
  std::optional<std::string> device_;

  core::Policy policy_;
  std::optional<std::string> notice_;
  std::optional<std::string> error_;
  std::optional<base::codec::Value> browser_status_;
  std::optional<base::codec::Value> permissions_;
  int tab_ = 0;
  bool loaded_ = false;
  bool loading_ = false;
  bool busy_ = false;
};

}  // namespace mirvane::desktop
