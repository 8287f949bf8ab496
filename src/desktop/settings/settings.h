// The Settings window's state: the page shown, the per-page device
// selections, the shortcut recording, the device port and login-entry
// fields of the General page, the Connectors, Webhook bots and IM channels
// pages' state, and the calls that load or change them.
// Plain C++ on the UI thread; widgets read it and redraw on `changed`.
// Every call runs elsewhere and delivers its reply on the UI thread; a
// reply is applied once, and only while the entity lives and, for the
// device state, port, login-entry and background calls, no later call of
// the same kind was started; for the integration pages' calls, while the
// page still works on the device the call started with (a stale reply is
// dropped).
#pragma once

#include "base/result.h"
#include "core/connectors/pelluro_records.h"
#include "core/jovix/jovix_records.h"
#include "core/webhook_bots/records.h"
#include "desktop/hub/signal.h"
#include "desktop/keymap/key_text.h"
#include "desktop/keymap/keymap.h"
#include "desktop/settings/settings_pages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // The loads other pages own (automation, cloud agents, ...).
  virtual void load(SettingsLoad) {}

  // The integration and IM-channel calls; each carries the page's device
  // (none: this computer).
  using Device = std::optional<std::string>;
  virtual void connectors_overview(const Device& device,
                                   std::function<void(base::Result<core::pelluro::Overview>)> done) = 0;
  virtual void connectors_config(const Device& device,
                                 std::function<void(base::Result<core::pelluro::PublicConfig>)> done) = 0;
  // Downloads connector icons (name, address) into the app home's icon
  // cache; `ran` is called on the UI thread only when the download ran to
  // its end. Without an icon downloader nothing runs and `ran` is dropped.
  virtual void cache_connector_icons(std::vector<std::pair<std::string, std::string>> icons,
                                     std::function<void()> ran) {
    (void)icons;
    (void)ran;
  }
  virtual void zari_bot_overview(const Device& device,
                                 std::function<void(base::Result<core::zari_bot::Overview>)> done) = 0;
  virtual void zari_bot_set_enabled(bool enabled, const Device& device,
                                    std::function<void(base::Result<core::zari_bot::PublicConfig>)> done) = 0;
  virtual void jovix_overview(const Device& device, std::function<void(base::Result<core::jovix::Overview>)> done) = 0;
  virtual void jovix_set_enabled(bool enabled, const Device& device,
                                 std::function<void(base::Result<core::jovix::PublicConfig>)> done) = 0;
  virtual void jovix_create_link(const std::string& account_id, const Device& device,
                                 std::function<void(base::Result<core::jovix::StartLink>)> done) = 0;
};

// What the page operations do on the desktop itself, on the UI thread. An
// empty function does nothing.
struct SettingsDesktop {
  std::function<void(const std::string&)> copy_text;
  // Only ever given http(s) addresses.
  std::function<void(const std::string&)> open_address;
};

enum class SettingsChange : uint8_t {
  Page, Recording, Keys, DeviceState, Port, LoginStart, DeviceScope,
  // `run_in_background` changed: the application menu offers quitting completely only while it is on.
  RunInBackground,
  // The Connectors, Webhook bots and IM channels pages' state.
  Connectors, WebhookBots, ImChannels,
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
  Settings(std::shared_ptr<SettingsCalls> calls, Keymap& keymap, SettingsDesktop desktop = {});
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
  // The Connectors, Webhook bots and IM channels pages work on this device.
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

  // The integration and IM-channel page operations. Each captures the
  // integrations device when it starts; its reply is applied only while
  // that is still the device (and the entity lives), else dropped without
  // a change notice. Error lines show the error's whole chain.

  // The Connectors page: "connectors.overview", or when that fails the
  // config alone from "connectors.config" (whose failure is not shown);
  // then the connectors' icons are cached and the page redrawn once that
  // ran to its end.
  void connectors_page_load();
  const std::optional<core::pelluro::Overview>& connectors_overview() const { return connectors_overview_; }
  bool connectors_loading() const { return connectors_loading_; }
  const std::optional<std::string>& connectors_error() const { return connectors_error_; }

  // The Webhook bots page: "zari_bot.overview".
  void load_zari_bots();
  // The webhook-bot switch: the reply replaces the config of a held
  // overview.
  void webhook_bots_set_enabled(bool enabled);
  bool zari_bot_loading() const { return zari_bot_loading_; }
  const std::optional<core::zari_bot::Overview>& zari_bot_overview() const { return zari_bot_overview_; }
  const std::optional<std::string>& zari_bot_error() const { return zari_bot_error_; }
  const std::optional<std::string>& zari_bot_notice() const { return zari_bot_notice_; }

  // The IM-channel switch: the reply replaces the config of a held
  // overview; switched on, the overview is loaded again.
  void im_channels_set_enabled(bool enabled);
  // Marks the IM channels page loading and loads "jovix.overview".
  void reload_im_channels();
  // The pairing link of `account_id`: a held one is copied (and opened
  // when `open`) without a call; else "jovix.create_link" makes one,
  // which is copied, opened when `open` and held. Only web addresses are
  // opened.
  void im_channels_create_link(const std::string& account_id, bool open);
  const std::optional<core::jovix::Overview>& im_overview() const { return im_overview_; }
  bool im_loading() const { return im_loading_; }
  const std::optional<std::string>& im_error() const { return im_error_; }
  const std::optional<std::string>& im_notice() const { return im_notice_; }
  const std::map<std::string, std::string>& pairing_links() const { return pairing_links_; }
  const std::optional<std::string>& last_link_account() const { return last_link_account_; }

 private:
  // Wraps `apply` so it runs only while this entity lives and `counter`
  // still holds the value it had when the call started.
  template <class T>
  std::function<void(T)> reply(uint64_t Settings::*counter, std::function<void(Settings&, T)> apply);

  // Wraps `apply` so it runs only while this entity lives and its
  // integrations device is still the one it has now.
  template <class T>
  std::function<void(T)> device_reply(std::function<void(Settings&, T)> apply);
  void reset_integrations();
  void give_pairing_link(const std::string& account_id, const std::string& url, bool open);
  void cache_connector_icons();

  std::shared_ptr<SettingsCalls> calls_;
  Keymap& keymap_;
  SettingsDesktop desktop_;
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

  std::optional<core::pelluro::Overview> connectors_overview_;
  bool connectors_loading_ = false;
  std::optional<std::string> connectors_error_;

  std::optional<core::zari_bot::Overview> zari_bot_overview_;
  bool zari_bot_loading_ = false;
  std::optional<std::string> zari_bot_error_;
  std::optional<std::string> zari_bot_notice_;

  std::optional<core::jovix::Overview> im_overview_;
  bool im_loading_ = false;
  std::optional<std::string> im_error_;
  std::optional<std::string> im_notice_;
  std::map<std::string, std::string> pairing_links_;
  std::optional<std::string> last_link_account_;
};

}  // namespace mirvane::desktop
