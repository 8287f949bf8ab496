// The Settings window's state: the page shown, the per-page device
// selections, the shortcut recording, the device port and login-entry
// fields of the General page, and the calls that load or change them.
// Plain C++ on the UI thread; widgets read it and redraw on `changed`.
// Every call runs elsewhere and delivers its reply on the UI thread; a
// reply is applied once, and only while the entity lives and no later call
// of the same kind was started (a stale reply is dropped).
#pragma once

#include "base/result.h"
#include "desktop/hub/signal.h"
#include "desktop/keymap/key_text.h"
#include "desktop/keymap/keymap.h"
#include "desktop/settings/settings_pages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The fields of the device service's state the pages use.
struct DevicePortState {
  uint16_t default_port = 0;
  std::optional<uint16_t> configured_port;
  // Set when MIRVANE_PEER_PORT decides the port.
  std::optional<uint16_t> port_override;
  // Set while the device listens.
  std::optional<uint16_t> port;
  std::optional<std::string> listen_error;
  std::optional<std::string> login;
};

// The calls the entity makes. Each runs off the UI thread and calls `done`
// on the UI thread, once.
class SettingsCalls {
 public:
  virtual ~SettingsCalls() = default;
  virtual void device_state(std::function<void(base::Result<DevicePortState>)> done) = 0;
  // None: the default port.
  virtual void save_port(std::optional<uint16_t> port, std::function<void(base::Status)> done) = 0;
  virtual void login_start(std::function<void(base::Result<bool>)> done) = 0;
  virtual void set_login_start(bool on, std::function<void(base::Status)> done) = 0;
  // The app setting `run_in_background`, and its write (a failed write is
  // not reported: the switch shows what is stored).
  virtual void run_in_background(std::function<void(bool)> done) = 0;
  virtual void set_run_in_background(bool on, std::function<void(base::Status)> done) = 0;
  // The loads other pages own (automation, connectors, ...).
  virtual void load(SettingsLoad) {}
};

enum class SettingsChange : uint8_t {
  Page, Recording, Keys, DeviceState, Port, LoginStart, DeviceScope,
  // `run_in_background` changed: the application menu offers quitting completely only while it is on.
  RunInBackground,
};

// What a keystroke does while recording.
struct RecordedKey {
  bool ended = false;
  // The new keys when the recording ended with some.
  std::optional<std::string> keys;
};
// Escape alone (no Ctrl, Alt, Shift, platform) ends without keys, except
// with fn held, which is ignored; a keystroke that cannot be a shortcut is
// ignored; any other ends with its key text.
RecordedKey decide_recorded_key(const Keystroke& k);

// The port text of the General page: trimmed; blank or 0 is the default
// (none); else 1-65535 in decimal with at most one leading "+". Anything
// else is "Enter a port from 1 to 65535." (translated).
base::Result<std::optional<uint16_t>> parse_port_text(std::string_view text);

enum class LoginStartState : uint8_t { NotQueried, Querying, Known, Failed };

class Settings {
 public:
  Settings(std::shared_ptr<SettingsCalls> calls, Keymap& keymap);
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  Signal<SettingsChange> changed;

  SettingsPage page() const { return page_; }
  // Shows `page`: ends a recording, then starts the page's loads (General
  // also reads `run_in_background` again).
  void select_page(SettingsPage page);

  // Points the device-scoped pages at `device` (none: this computer).
  void follow_device(const std::optional<std::string>& device);
  const std::optional<std::string>& agents_device() const { return agents_device_; }
  const std::optional<std::string>& tasks_device() const { return tasks_device_; }
  const std::optional<std::string>& workspaces_device() const { return workspaces_device_; }
  const std::optional<std::string>& integrations_device() const { return integrations_device_; }
  const std::optional<std::string>& automation_device() const { return automation_device_; }
  // Raised whenever the integrations device changes (its data is reset).
  uint64_t integrations_resets() const { return integrations_resets_; }

  // Shortcut recording.
  const std::optional<std::string>& recording_shortcut() const { return recording_; }
  // Clicking a row's chip: stops when it is the one recording, else
  // records it.
  void toggle_recording(std::string_view id);
  void stop_recording();
  // A keystroke seen while recording; true when it is consumed (always,
  // while recording).
  bool record_key(const Keystroke& k);
  void reset_shortcut(std::string_view id);
  void reset_all_shortcuts();
  Keymap& keymap() { return keymap_; }
  const Keymap& keymap() const { return keymap_; }

  // Device state, loaded by the account-state load.
  const std::optional<DevicePortState>& device_state() const { return device_state_; }
  const std::optional<std::string>& device_error() const { return device_error_; }
  void load_account_state();

  // The port save.
  void save_port(std::string_view text);
  const std::optional<std::string>& peer_port_error() const { return port_error_; }
  bool peer_port_saved() const { return port_saved_; }

  // The login entry: queried once, at the first call of `query_login_start`.
  void query_login_start();
  void set_login_start(bool on);
  LoginStartState login_start_state() const { return login_state_; }
  bool login_start() const { return login_on_; }
  const std::optional<std::string>& login_start_failure() const { return login_failure_; }
  const std::optional<std::string>& login_start_error() const { return login_error_; }

  // None until read.
  std::optional<bool> run_in_background() const { return run_in_background_; }
  void set_run_in_background(bool on);

 private:
  // Wraps `apply` so it runs only while this entity lives and `counter`
  // still holds the value it had when the call started.
  template <class T>
  std::function<void(T)> reply(uint64_t Settings::*counter, std::function<void(Settings&, T)> apply);

  std::shared_ptr<SettingsCalls> calls_;
  Keymap& keymap_;
  std::shared_ptr<Settings*> self_;

  SettingsPage page_ = SettingsPage::Appearance;
  std::optional<std::string> agents_device_, tasks_device_, workspaces_device_, integrations_device_,
      automation_device_;
  uint64_t integrations_resets_ = 0;
  std::optional<std::string> recording_;

  std::optional<DevicePortState> device_state_;
  std::optional<std::string> device_error_;
  uint64_t state_calls_ = 0;

  std::optional<std::string> port_error_;
  bool port_saved_ = false;
  uint64_t port_calls_ = 0;

  LoginStartState login_state_ = LoginStartState::NotQueried;
  bool login_on_ = false;
  std::optional<std::string> login_failure_;
  std::optional<std::string> login_error_;
  uint64_t login_calls_ = 0;

  void load_run_in_background();
  std::optional<bool> run_in_background_;
  uint64_t background_calls_ = 0;
};

}  // namespace mirvane::desktop
