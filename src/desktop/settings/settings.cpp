/*
 * Keeps the window's state in step with what the user does and what the calls answer. A method
 * changes fields or starts a call through calls_, the answer is applied to the fields, and changed
 * then tells the widgets which part to redraw. The port, login entry and background calls wrap
 * their callbacks with reply, whose counters drop answers that a later call has overtaken.
 * Shortcut recording needs no call: record_key turns keystrokes into keymap overrides directly.
 */
#include "desktop/settings/settings.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"

#include <charconv>

namespace mirvane::desktop {

RecordedKey decide_recorded_key(const Keystroke& k) {
  const std::optional<std::string> text = format_keystroke(k);
  // Escape without these modifiers ends the recording even when it has no key text, and the
  // shortcut then stays as it was. Any other keystroke without text leaves the recording open.
  if (k.key == "escape" && !k.ctrl && !k.alt && !k.shift && !k.platform) {
    if (k.fn && !text) return {};
    return RecordedKey{true, text};
  }
  if (!text) return {};
  return RecordedKey{true, text};
}

base::Result<std::optional<uint16_t>> parse_port_text(std::string_view text) {
  std::string_view t = base::trim_unicode_space(text);
  if (t.empty()) return std::optional<uint16_t>();
  if (t.front() == '+') t.remove_prefix(1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // from_chars stops at the first character it cannot use, so "80a" fails the end test, and "++80"
  // fails because just one plus was removed. A lone "+" is refused as empty, and 70000 fits the
  // unsigned value but not the port range.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value > 65535)
    return base::Error(core::i18n_translate_owned("Enter a port from 1 to 65535."));
  if (value == 0) return std::optional<uint16_t>();
  return std::optional<uint16_t>(static_cast<uint16_t>(value));
}

Settings::Settings(std::shared_ptr<SettingsCalls> calls, Keymap& keymap, SettingsDesktop desktop)
    : calls_(std::move(calls)),
      keymap_(keymap),
      desktop_(std::move(desktop)),
      self_(std::make_shared<Settings*>(this)) {
  AgentsHost host = desktop_.agents;
  host.after = desktop_.after;
  // The paired device's name as the device list has it, else its id.
  host.device_name = [this](const std::string& id) {
    for (const Device& d : devices_.devices)
      if (d.id == id && !d.name.empty()) return d.name;
    return id;
  };
  agents_ = std::make_unique<SettingsAgents>(calls_, std::move(host),
                                             [this] { changed.notify(SettingsChange::Agents); });
  automation_ = std::make_unique<SettingsAutomation>(calls_, [this] { changed.notify(SettingsChange::Automation); });
}

Settings::~Settings() = default;

// Numbers the call by raising its counter and compares the two when the answer comes. With two
// quick saves numbered 1 and 2, the counter stands at 2, so answer 1 is dropped and answer 2
// applied. The weak pointer is locked first because the counter lives inside the entity, which may
// be gone.
template <class T>
std::function<void(T)> Settings::reply(uint64_t Settings::*counter, std::function<void(Settings&, T)> apply) {
  const uint64_t call = ++(this->*counter);
  return [weak = std::weak_ptr<Settings*>(self_), counter, call, apply = std::move(apply)](T value) mutable {
    auto self = weak.lock();
    if (!self || (*self)->*counter != call) return;
    apply(**self, std::move(value));
  };
}

void Settings::select_page(SettingsPage page) {
  page_ = page;
  stop_recording();
  for (SettingsLoad load : settings_page_loads(page)) {
    if (load == SettingsLoad::AccountState)
      load_account_state();
    else if (load == SettingsLoad::Connectors)
      connectors_page_load();
    else if (load == SettingsLoad::Automation)
      automation_->load();
    else
      calls_->load(load);
  }
  if (page == SettingsPage::General) load_run_in_background();
  changed.notify(SettingsChange::Page);
}

// Switches even while an agent editor is open or an operation runs, unlike follow_device. The page
// is selected only when another one shows, since selecting it starts its loads again.
void Settings::select_agents_device(const std::optional<std::string>& device) {
  agents_device_ = device;
  agents_->select_device(device);
  if (page_ != SettingsPage::Agents) select_page(SettingsPage::Agents);
}

void Settings::follow_device(const std::optional<std::string>& device) {
  // An open agent editor or a running operation keeps the Agents page on
  // its device: switching would drop the editor's unsaved input.
  if (!agents_->editor() && !agents_->operation_running()) {
    agents_device_ = device;
    agents_->select_device(device);
  }
  // The Scheduled tasks and Workspaces pages built already follow while
  // their editors are closed (`SettingsPageWidget::follow_device`).
  tasks_device_ = device;
  workspaces_device_ = device;
  // Following the same device again keeps the loaded data. The new device is stored before the
  // reset, so reset_integrations already sees it.
  if (integrations_device_ != device) {
    integrations_device_ = device;
    ++integrations_resets_;
    reset_integrations();
  }
  automation_->follow_device(device);
  changed.notify(SettingsChange::DeviceScope);
}

void Settings::toggle_recording(std::string_view id) {
  if (recording_ == id) {
    stop_recording();
    return;
  }
  recording_ = std::string(id);
  changed.notify(SettingsChange::Recording);
}

void Settings::stop_recording() {
  if (!recording_) return;
  recording_.reset();
  changed.notify(SettingsChange::Recording);
}

bool Settings::record_key(const Keystroke& k) {
  if (!recording_) return false;
  const RecordedKey r = decide_recorded_key(k);
  if (!r.ended) return true;
  // The id is taken out and the recording cleared before the notice, so listeners see it ended
  // while the id is still at hand for the override below.
  const std::string id = std::move(*recording_);
  recording_.reset();
  changed.notify(SettingsChange::Recording);
  if (r.keys) {
    // A failed save keeps the change for this run; the keymap reports it.
    (void)keymap_.set_key_override(id, r.keys);
    changed.notify(SettingsChange::Keys);
  }
  return true;
}

// A recording is ended first, whichever shortcut it is for, so the next keystroke cannot write an
// override over the reset.
void Settings::reset_shortcut(std::string_view id) {
  stop_recording();
  (void)keymap_.set_key_override(id, std::nullopt);
  changed.notify(SettingsChange::Keys);
}

void Settings::reset_all_shortcuts() {
  stop_recording();
  (void)keymap_.reset_key_overrides();
  changed.notify(SettingsChange::Keys);
}

void Settings::save_port(std::string_view text) {
  auto port = parse_port_text(text);
  if (!port.ok()) {
    ++port_calls_;  // a reply of an earlier save no longer applies
    port_error_ = port.error().message();
    port_saved_ = false;
    changed.notify(SettingsChange::Port);
    return;
  }
  // The dereferenced result is itself an optional: blank text or "0" passes none on.
  calls_->save_port(*port, reply<base::Status>(&Settings::port_calls_, [](Settings& s, base::Status r) {
                      s.port_saved_ = r.ok();
                      if (r.ok())
                        s.port_error_.reset();
                      else
                        s.port_error_ = r.error().message();
                      s.changed.notify(SettingsChange::Port);
                    }));
}

void Settings::query_login_start() {
  if (login_state_ != LoginStartState::NotQueried) return;
  login_state_ = LoginStartState::Querying;
  calls_->login_start(reply<base::Result<bool>>(&Settings::login_calls_, [](Settings& s, base::Result<bool> r) {
    if (r.ok()) {
      s.login_state_ = LoginStartState::Known;
      s.login_on_ = *r;
    } else {
      s.login_state_ = LoginStartState::Failed;
      s.login_failure_ = r.error().message();
    }
    s.changed.notify(SettingsChange::LoginStart);
  }));
}

void Settings::set_login_start(bool on) {
  // A write during the query would raise the shared login_calls_ and drop the query's answer.
  // Before any query a write is let through, and its success alone makes the state Known.
  if (login_state_ == LoginStartState::Failed || login_state_ == LoginStartState::Querying) return;
  calls_->set_login_start(on, reply<base::Status>(&Settings::login_calls_, [on](Settings& s, base::Status r) {
                            if (r.ok()) {
                              s.login_state_ = LoginStartState::Known;
                              s.login_on_ = on;
                              s.login_error_.reset();
                            } else {
                              // login_on_ keeps its old value, so the switch goes back to it.
                              // login_failure_ is separate: it means the entry could not be read.
                              s.login_error_ = r.error().message();
                            }
                            s.changed.notify(SettingsChange::LoginStart);
                          }));
}

void Settings::load_run_in_background() {
  calls_->run_in_background(reply<bool>(&Settings::background_calls_, [](Settings& s, bool on) {
    // The first read counts as a change even when it gives false, because an empty optional
    // differs from both values.
    const bool changed = s.run_in_background_ != on;
    s.run_in_background_ = on;
    if (changed) s.changed.notify(SettingsChange::RunInBackground);
  }));
}

void Settings::set_run_in_background(bool on) {
  // The status is ignored: reading the setting again shows what is stored, whether or not the
  // write worked. Both calls share background_calls_, so a new write started during that read
  // drops the read's answer and brings its own read later.
  calls_->set_run_in_background(on, reply<base::Status>(&Settings::background_calls_, [](Settings& s, base::Status) {
                                  s.load_run_in_background();
                                }));
}

}  // namespace mirvane::desktop
