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
#include "core/links/connectors/pelluro_records.h"
#include "core/links/jovix/jovix_records.h"
#include "core/links/remote/script_install.h"
#include "core/model/ssh_records/server_record.h"
#include "core/links/webhook_bots/records.h"
#include "desktop/hub/signal.h"
#include "desktop/keymap/key_text.h"
#include "desktop/keymap/keymap.h"
#include "desktop/settings/device_records.h"
#include "desktop/settings/device_rows.h"
#include "desktop/settings/agents_page_state.h"
#include "desktop/settings/automation_state.h"
#include "desktop/settings/ssh_form.h"
#include "desktop/settings/settings_pages.h"

#include <chrono>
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


// The calls the entity makes. Each runs off the UI thread and calls `done`
// on the UI thread, once.
class SettingsCalls : public AgentCalls, public AutomationCalls {
 public:
  ~SettingsCalls() override = default;
  virtual void device_state(std::function<void(base::Result<DeviceServiceState>)> done) = 0;
  // None: the default port.
  virtual void save_port(std::optional<uint16_t> port, std::function<void(base::Status)> done) = 0;
  virtual void login_start(std::function<void(base::Result<bool>)> done) = 0;
  virtual void set_login_start(bool on, std::function<void(base::Status)> done) = 0;
  // The app setting `run_in_background`, and its write (a failed write is
  // not reported: the switch shows what is stored).
  virtual void run_in_background(std::function<void(bool)> done) = 0;
  virtual void set_run_in_background(bool on, std::function<void(base::Status)> done) = 0;
  // A method of the device service ("devices.…") with its parameters; the
  // reply as sent. Without a service every call fails.
  virtual void device_call(std::string method, base::codec::Value params,
                           std::function<void(base::Result<base::codec::Value>)> done) {
    (void)method;
    (void)params;
    done(base::Error("the background service is not available"));
  }
  // The loads other pages own (automation, cloud agents, ...).
  virtual void load(SettingsLoad) {}
  // The configured SSH servers in the servers file's order, without their
  // passwords. Without a servers file the list is empty.
  virtual void ssh_servers(std::function<void(base::Result<std::vector<core::SshServer>>)> done) {
    done(std::vector<core::SshServer>{});
  }
  // The fingerprint of the host key this computer's known-hosts files hold
  // for `server` (the service's ssh trusts a new key on first use); none
  // when they hold none or ssh cannot say.
  virtual void ssh_host_key(const core::SshServer& server, std::function<void(std::optional<std::string>)> done) {
    (void)server;
    done(std::nullopt);
  }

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
  virtual void jovix_overview(const Device& device, std::function<void(base::Result<core::jovix::Overview>)> done) = 0;
  virtual void jovix_set_enabled(bool enabled, const Device& device,
                                 std::function<void(base::Result<core::jovix::PublicConfig>)> done) = 0;
  virtual void jovix_create_link(const std::string& account_id, const Device& device,
                                 std::function<void(base::Result<core::jovix::StartLink>)> done) = 0;
  // The Integrations page's changes; without a service each fails.
  virtual void connectors_set_enabled(bool enabled, const Device& device,
                                      std::function<void(base::Result<core::pelluro::PublicConfig>)> done) {
    (void)enabled, (void)device;
    done(base::Error("the background service is not available"));
  }
  virtual void jovix_save_binding(const core::jovix::SaveBindingInput& input, const Device& device,
                                  std::function<void(base::Result<core::jovix::Overview>)> done) {
    (void)input, (void)device;
    done(base::Error("the background service is not available"));
  }
  virtual void jovix_disconnect_account(const std::string& account_id, const Device& device,
                                        std::function<void(base::Result<core::jovix::Overview>)> done) {
    (void)account_id, (void)device;
    done(base::Error("the background service is not available"));
  }
};

// The Integrations page's tabs, in display order.
enum class IntegrationsTab : uint8_t { Connectors = 0, CloudAgent = 1, ZariBot = 2, ImChannels = 3 };

// What the page operations do on the desktop itself, on the UI thread. An
// empty function does nothing.
struct SettingsDesktop {
  std::function<void(const std::string&)> copy_text;
  // Only ever given http(s) addresses.
  std::function<void(const std::string&)> open_address;
  // Runs `fn` once after `delay` on the UI thread. Without it nothing
  // repeats: the state poll and the pairing check stop after one call, and
  // "Copied" and the QR code stay until replaced.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> after;
  // Asks the service's hub to rebuild its list of known hosts.
  std::function<void()> refresh_hosts;
  // The Agents page's reach into the hub mirror (its `after` and
  // `device_name` are the entity's own).
  AgentsHost agents;
};

// The connection test of the SSH server editor.
struct SshTestState {
  enum class Kind : uint8_t { Idle, Testing, Succeeded, Failed };
  Kind kind = Kind::Idle;
  // The remote system (Succeeded) or the whole failure (Failed).
  std::string text;
  // Succeeded: the fingerprint of the host key now trusted, and whether
  // this test trusted it for the first time.
  std::optional<std::string> host_key;
  bool host_key_new = false;
};

// The one SSH server editor: its texts, sign-in choice and the outcomes of
// its test and save.
struct SshEditor {
  SshTestState test;
  // The edited server; none for a new one.
  std::optional<std::string> editing_id;
  // The last failed save.
  std::optional<std::string> error;
  SshFormTexts form;
  // Raised at every change of the form: a test reply of an older form is
  // dropped.
  uint64_t generation = 0;
  bool saving = false;
  // This opening of the editor: a save reply belongs to the open editor
  // only while it is the same opening.
  uint64_t opening = 0;
};

enum class SshField : uint8_t { Name, Host, Port, Password, Identity };

// "Share with my account" of one server.
struct ShareStatus {
  enum class Kind : uint8_t { Sharing, Shared, Failed };
  Kind kind = Kind::Sharing;
  std::string message;
};

// The Devices page's views: the device list, the SSH servers, the servers
// connected by script.
enum class DevicesSubpage : uint8_t { Devices = 0, SshServers = 1, Script = 2 };

// Whether the device list was loaded.
struct DeviceList {
  enum class State : uint8_t { NotLoaded, Loaded, Failed };
  State state = State::NotLoaded;
  std::vector<Device> devices;
  std::string failure;
};

// The connect panel: the pairing reply, or the failure of the pairing call.
struct PairingState {
  std::optional<PairRequest> request;
  std::optional<std::string> error;
};

// A pairing link held for reuse until it expires.
struct HeldLink {
  std::string url;
  // Unix milliseconds.
  int64_t expires_at = 0;
  HeldLink() = default;
  HeldLink(std::string u, int64_t e) : url(std::move(u)), expires_at(e) {}
  // Whether the link still works at `now_ms`.
  bool usable(int64_t now_ms) const { return now_ms < expires_at; }
};

// The "Scan to connect" dialog's code and its picture.
struct InviteQr {
  std::string code;
  std::string svg;
};

enum class SettingsChange : uint8_t {
  Page, Recording, Keys, DeviceState, Port, LoginStart, DeviceScope,
  // `run_in_background` changed: the application menu offers quitting completely only while it is on.
  RunInBackground,
  // The Connectors and IM channels tabs' state.
  Connectors, ImChannels,
  // The device list, device operations, the connect panel, the name
  // editor, the confirmation, the authorization code and the sign-in.
  Devices,
  // The Devices sub-page, the SSH servers page and its editor, the script
  // page.
  Subpage, Ssh, Script,
  // The Agents page: its device's detection and update check, the
  // switches, the editor, the tests and the operation.
  Agents,
  // The Automation page's state.
  Automation,
  // The paired devices may have changed (`reload_device_pages`): the
  // Integrations page's tabs load their data again while it shows.
  PairedDevices,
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

  // Points the device-scoped pages at `device` (none: this computer). The
  // Agents page stays while its editor is open or an operation runs; the
  // Scheduled tasks and Workspaces pages stay while their editors are open.
  void follow_device(const std::optional<std::string>& device);
  const std::optional<std::string>& agents_device() const { return agents_device_; }
  // The Agents page's device selector: shows the page for `device`.
  void select_agents_device(const std::optional<std::string>& device);
  SettingsAgents& agents() { return *agents_; }
  const SettingsAgents& agents() const { return *agents_; }
  const std::optional<std::string>& tasks_device() const { return tasks_device_; }
  const std::optional<std::string>& workspaces_device() const { return workspaces_device_; }
  const std::optional<std::string>& integrations_device() const { return integrations_device_; }
  const std::optional<std::string>& automation_device() const { return automation_->device(); }
  // The Automation page's state; its device selector is `automation().select_device`.
  SettingsAutomation& automation() { return *automation_; }
  const SettingsAutomation& automation() const { return *automation_; }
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

  // Device state, polled once a second while General, Integrations,
  // Devices or Cloud account is shown (the poll ends at the first reply
  // seen on another page). A new load replaces the running poll.
  const std::optional<DeviceServiceState>& device_state() const { return device_state_; }
  const std::optional<std::string>& device_error() const { return device_error_; }
  void load_account_state();
  bool polling_device_state() const { return state_polling_; }

  // The device list ("devices.list", and once "devices.latest_server_version").
  // A refresh asked for while one runs is dropped.
  void refresh_devices();
  const DeviceList& devices() const { return devices_; }
  bool refreshing_devices() const { return refreshing_devices_; }
  const std::optional<std::string>& latest_server_version() const { return latest_server_version_; }
  // "devices.measure", then a refresh.
  void measure_devices();
  bool device_service_busy() const { return device_service_busy_; }
  // Refreshes the list, reloads or drops the integration overviews, asks
  // the hub to rebuild its hosts.
  void reload_device_pages();

  // The action runner: clears the error and the confirmation, marks the
  // pages busy, sends `method`; a failure goes to the error box; the device
  // pages are reloaded in every case.
  void run_device_action(std::string method, base::codec::Value params);
  bool device_action_busy() const { return device_action_busy_; }
  void unpair_device(const std::string& key);
  void revoke_device(const std::string& id);
  // A pending request is withdrawn at once; a pairing asks first.
  void remove_peer(const std::string& key, bool pending);
  void accept_request(const std::string& key);
  void decline_request(const std::string& key);
  void set_hosting(bool on);
  void set_strict(bool on);

  // The single confirmation of the window.
  const std::optional<SettingsConfirm>& confirm() const { return confirm_; }
  void ask_unpair(const std::string& key);
  void ask_revoke(const std::string& id);
  void ask_sign_out();
  void cancel_confirm();

  // Server updates asked of other devices. A device whose update is on its
  // way is not asked again.
  void update_device(const std::string& id);
  const std::map<std::string, RemoteUpdate>& remote_updates() const { return remote_updates_; }

  // The name editor: one at a time.
  void start_rename(const std::string& id, const std::string& name);
  void cancel_rename();
  // Closes the editor, then sends `text` (trimmed) as the device's name.
  void rename_device(std::string_view text);
  const std::optional<std::string>& renaming() const { return renaming_; }
  // The name the editor opened with.
  const std::string& rename_text() const { return rename_text_; }

  // The connect panel and its pairing runner: the pairing call, then
  // "devices.check" every 2 s until the other device accepts. Closing it
  // before that withdraws the request.
  void open_pairing();
  void close_pairing();
  // Pairs with the pasted code; a blank code is refused without a call.
  void pair_with_code(std::string_view text);
  // Withdraws a waiting request, then asks the account device `id`.
  void pair_with_account_device(const std::string& id);
  const std::optional<PairingState>& pairing() const { return pairing_; }
  bool pairing_busy() const { return pairing_busy_; }
  bool pairing_done() const { return pairing_done_; }
  // Raised whenever the panel opens afresh: its code input is emptied.
  uint64_t pairing_opens() const { return pairing_opens_; }

  // A fresh authorization code, copied ("Copied" for 1.5 s) or shown as a
  // QR code; the dialog closes itself once a new pairing request arrives,
  // watched once a second for 10 minutes while the Devices page is shown.
  void copy_invite_code();
  void show_invite_qr();
  void close_invite_qr();
  bool invite_copied() const { return invite_copied_; }
  // Raised at every change of the device list, the device operations, the
  // connect panel, the name editor, the confirmation or the codes (not by
  // the state poll): the device rows need drawing again only then.
  uint64_t devices_revision() const { return devices_revision_; }
  const std::optional<InviteQr>& invite_qr() const { return invite_qr_; }

  // The browser sign-in: "devices.login" gives the page to open; the
  // outcome arrives with the state poll.
  void start_sign_in();
  void cancel_sign_in();
  void sign_out();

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

  // The Devices page's sub-page; the device list and the script page
  // refresh the device list, the SSH page reads the servers file again.
  void select_devices_subpage(DevicesSubpage page);
  DevicesSubpage devices_subpage() const { return devices_subpage_; }

  // The SSH servers page: the servers as last read from the servers file
  // (read again at each state poll answer while the page is shown, and
  // after each change), its error line and the shares.
  const std::vector<core::SshServer>& ssh_servers() const { return ssh_servers_; }
  void reload_ssh_servers();
  const std::optional<std::string>& ssh_error() const { return ssh_error_; }
  const std::map<std::string, ShareStatus>& ssh_share_status() const { return ssh_share_status_; }
  // "devices.state", then the hosts and the device list.
  void refresh_ssh_servers();
  void share_ssh_server(const std::string& id);
  void ask_remove_ssh_server(const std::string& id);
  void confirm_remove_ssh_server(const std::string& id);
  void remove_ssh_server(const std::string& id);
  // Asks the hub to rebuild its known hosts, then notifies.
  void request_host_refresh();

  // The SSH server editor. Opening replaces an open one (for a copy of
  // `server`, or a new server); the password of a configured server is
  // never read back, so its field starts empty.
  const std::optional<SshEditor>& ssh_editor() const { return ssh_editor_; }
  void open_ssh_editor(const std::optional<core::SshServer>& server);
  void close_ssh_editor();
  void on_ssh_editor_input(SshField field, std::string text);
  void set_ssh_auth(core::SshAuth auth);
  // The form's record, none while it is incomplete.
  std::optional<core::SshServer> ssh_editor_record() const;
  void save_ssh_server();
  void test_ssh_server();

  // The script page's tab and the "Copied" confirmation (2 s after the
  // latest copy).
  core::ScriptPlatform script_platform() const { return script_platform_; }
  void select_script_platform(core::ScriptPlatform platform);
  void copy_script_text(const std::string& text);
  const std::optional<uint64_t>& copy_feedback() const { return copy_feedback_; }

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
  const std::optional<std::string>& connectors_notice() const { return connectors_notice_; }
  // The connector list's lines: its notice (the connect flow's status) and
  // its errors, shown on the Connectors tab; the empty text clears one.
  void set_connectors_notice(const std::string& notice);
  void set_connectors_error(const std::string& error);

  // The IM-channel switch: the reply replaces the config of a held
  // overview; switched on, the overview is loaded again.
  void im_channels_set_enabled(bool enabled);
  // Marks the IM channels page loading and loads "jovix.overview".
  void reload_im_channels();
  // The pairing link of `account_id`: a held one that has not expired is
  // copied (and opened when `open`) without a call; else
  // "jovix.create_link" makes one, which is copied, opened when `open` and
  // held with its expiry. Only web addresses are opened.
  void im_channels_create_link(const std::string& account_id, bool open);
  const std::optional<core::jovix::Overview>& im_overview() const { return im_overview_; }
  bool im_loading() const { return im_loading_; }
  const std::optional<std::string>& im_error() const { return im_error_; }
  const std::optional<std::string>& im_notice() const { return im_notice_; }
  const std::map<std::string, HeldLink>& pairing_links() const { return pairing_links_; }
  const std::optional<std::string>& last_link_account() const { return last_link_account_; }

  // The Integrations page: its tab (Connectors at first), its own device
  // picker (a different device resets the tabs' state and reloads them),
  // the connector switch (the reply replaces a held overview's config;
  // switched on, the overview is loaded again), the IM accounts' binding
  // and disconnect (each reply replaces the IM overview) and the one
  // disconnect confirmation of the IM rows.
  IntegrationsTab integrations_tab() const { return integrations_tab_; }
  void show_integrations_tab(IntegrationsTab tab);
  void select_integrations_device(const std::optional<std::string>& device);
  void set_connectors_enabled(bool enabled);
  void save_im_binding(const core::jovix::SaveBindingInput& input);
  void disconnect_im_account(const std::string& account_id);
  void ask_im_disconnect(const std::string& account_id);
  void cancel_im_disconnect();
  const std::optional<std::string>& im_confirm_disconnect() const { return im_confirm_disconnect_; }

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
  std::unique_ptr<SettingsAgents> agents_;
  std::unique_ptr<SettingsAutomation> automation_;

  SettingsPage page_ = SettingsPage::Appearance;
  std::optional<std::string> agents_device_, tasks_device_, workspaces_device_, integrations_device_;
  uint64_t integrations_resets_ = 0;
  std::optional<std::string> recording_;

  std::optional<DeviceServiceState> device_state_;
  std::optional<std::string> device_error_;
  // The state poll's last error: while it is the one shown, the poll's next
  // good reply clears it.
  std::optional<std::string> poll_error_;
  uint64_t state_calls_ = 0;
  bool state_polling_ = false;
  void poll_device_state(uint64_t poll, int32_t n);
  void apply_device_state(base::Result<DeviceServiceState> r, int32_t n);
  // Wraps `apply` so it runs only while this entity lives.
  template <class T>
  std::function<void(T)> live(std::function<void(Settings&, T)> apply);
  void later(std::chrono::milliseconds delay, std::function<void(Settings&)> fn);

  DeviceList devices_;
  bool refreshing_devices_ = false;
  std::optional<std::string> latest_server_version_;
  bool device_service_busy_ = false;
  bool device_action_busy_ = false;
  std::optional<SettingsConfirm> confirm_;
  std::map<std::string, RemoteUpdate> remote_updates_;
  std::optional<std::string> renaming_;
  std::string rename_text_;

  void start_pairing(std::string method, base::codec::Value params);
  void check_pairing(uint64_t run, std::string key);
  std::optional<PairingState> pairing_;
  bool pairing_busy_ = false;
  bool pairing_done_ = false;
  // Each pairing run has its number; closing or restarting the panel
  // raises it, so a late reply of an earlier run is dropped.
  uint64_t pairing_runs_ = 0;
  uint64_t pairing_opens_ = 0;

  void watch_invite_qr(uint64_t watch, size_t requests, int ticks);
  void notify_devices();
  uint64_t devices_revision_ = 0;
  bool invite_copied_ = false;
  std::optional<InviteQr> invite_qr_;
  uint64_t qr_watches_ = 0;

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

  DevicesSubpage devices_subpage_ = DevicesSubpage::Devices;
  std::vector<core::SshServer> ssh_servers_;
  uint64_t ssh_reads_ = 0;
  std::optional<std::string> ssh_error_;
  std::map<std::string, ShareStatus> ssh_share_status_;
  std::optional<SshEditor> ssh_editor_;
  uint64_t ssh_openings_ = 0;
  core::ScriptPlatform script_platform_ = core::ScriptPlatform::Unix;
  std::optional<uint64_t> copy_feedback_;

  std::optional<core::pelluro::Overview> connectors_overview_;
  bool connectors_loading_ = false;
  std::optional<std::string> connectors_error_;
  std::optional<std::string> connectors_notice_;

  std::optional<core::jovix::Overview> im_overview_;
  bool im_loading_ = false;
  std::optional<std::string> im_error_;
  std::optional<std::string> im_notice_;
  std::map<std::string, HeldLink> pairing_links_;
  std::optional<std::string> last_link_account_;
  IntegrationsTab integrations_tab_ = IntegrationsTab::Connectors;
  std::optional<std::string> im_confirm_disconnect_;
};

}  // namespace mirvane::desktop
