/*
 * Holds the state behind the agents page for one selected device and carries out what the page
 * asks for, without touching any widget. Reads come from the mirror state that the host hands out,
 * while slower work goes through AgentCalls and comes back in callbacks wrapped by live(). A
 * callback checks that the device, editor, check number or operation it was started for is still
 * current before it changes anything, then calls changed() to notify the page. Detection and
 * update checks are driven by follow_up(), which acts on the current result and on update_state_.
 * Setting that state back to NotStarted is therefore how saving, deleting and finished operations
 * request a new update check. An unset AgentDevice means this computer, whose arguments are kept
 * in the preferences rather than sent for.
 */
#include "desktop/settings/agents_page_state.h"

#include "desktop/settings/agent_rows.h"

#include "base/utf8.h"
#include "core/links/agents/catalog_helpers.h"
#include "core/links/agent_calls/device_agents.h"
#include "core/model/i18n/i18n.h"
#include "core/model/devices/device_entry.h"
#include "core/model/threads/tool_describe.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace mirvane::desktop {

namespace codec = base::codec;
using core::i18n_translate_owned;
using namespace std::chrono_literals;

namespace {

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// An unset device becomes a default-constructed value, so this computer is still named explicitly
// in the Detect and AgentsDetected messages.
codec::Value device_value(const AgentDevice& device) { return device ? codec::Value(*device) : codec::Value(); }

EnvEntries env_of(const std::vector<core::EnvPair>& pairs) {
  EnvEntries out;
  for (const auto& p : pairs) out.emplace_back(p.name, p.value);
  return out;
}

// Copies the stored command, arguments and environment into the editable text and overwrites
// whatever was typed there. The name is not touched. The new revision number marks text that was
// filled in by code rather than typed.
void fill_inputs(AgentEditor& e, uint64_t& fills) {
  e.exe_input = e.command;
  e.args_input = arg_lines_text(e.args);
  e.env_input = env_lines_text(e.env);
  e.inputs_revision = ++fills;
}

// Tells whether a late reply still belongs to the open editor. The device is compared as well as
// the id, because the same agent id can be open for another device by then.
bool same_editor(const std::optional<AgentEditor>& e, const std::string& agent, const AgentDevice& device) {
  return e && e->id == agent && e->device == device;
}

base::Error no_service() { return base::Error("the background service is not available"); }

}  // namespace

// The default calls answer with an error before they return. Callers therefore have to finish
// their own state changes before making a call, and must not hold references into state that the
// callback may drop.
void AgentCalls::agents_checked(const AgentDevice&, std::function<void(base::Result<std::vector<AgentInfo>>)> done) {
  done(no_service());
}
void AgentCalls::agent_config(const AgentDevice&, const std::string&,
                              std::function<void(base::Result<core::AgentConfigSnapshot>)> done) {
  done(no_service());
}
void AgentCalls::agent_test(const AgentDevice&, const std::string&, std::vector<std::string>,
                            std::function<void(base::Result<std::chrono::milliseconds>)> done) {
  done(no_service());
}
void AgentCalls::agent_delete(const AgentDevice&, const std::string&, std::function<void(base::Status)> done) {
  done(no_service());
}
void AgentCalls::agent_launch_set(const AgentDevice&, core::LaunchSettings, std::vector<std::string>, bool,
                                  std::function<void(base::Status)> done) {
  done(no_service());
}
void AgentCalls::agents_reload_env(const AgentDevice&, std::function<void(base::Status)> done) { done(no_service()); }

const char* connection_method_wire(ConnectionMethod m) {
  switch (m) {
    case ConnectionMethod::Claude: return "claude";
    case ConnectionMethod::Codex: return "codex";
    case ConnectionMethod::Acp: return "acp";
    case ConnectionMethod::Cursor: return "cursor";
    case ConnectionMethod::Pi: return "pi";
  }
  // Reached only by a value outside the enumeration, which is then treated as ACP, the same
  // fallback as in the label below.
  return "acp";
}

const char* connection_method_label(ConnectionMethod m) {
  switch (m) {
    case ConnectionMethod::Claude: return "Claude Code";
    case ConnectionMethod::Codex: return "Codex";
    case ConnectionMethod::Acp: return "ACP";
    case ConnectionMethod::Cursor: return "Cursor Agent";
    case ConnectionMethod::Pi: return "Pi";
  }
  return "ACP";
}

const std::vector<ConnectionMethod>& connection_method_menu() {
  // The vector is allocated once and never destroyed, so the returned reference stays valid even
  // while other static objects are torn down at exit.
  static const auto& menu = *new std::vector<ConnectionMethod>{ConnectionMethod::Acp, ConnectionMethod::Claude,
                                                               ConnectionMethod::Codex, ConnectionMethod::Cursor,
                                                               ConnectionMethod::Pi};
  return menu;
}

std::string agent_test_text(const AgentTestState& t) {
  switch (t.kind) {
    case AgentTestState::Kind::Testing: return i18n_translate_owned("Testing…");
    case AgentTestState::Kind::Connected:
      // The elapsed time is in milliseconds and shown in seconds with one decimal, so 1234 ms
      // reads as 1.2.
      return core::i18n_translate_fmt("Connected · {s}s",
                                      {{"s", fmt::format("{:.1f}", static_cast<double>(t.elapsed.count()) / 1000.0)}});
    case AgentTestState::Kind::Failed: break;
  }
  return i18n_translate_owned("Connection failed");
}

// No value means the test may run. A text is the reason it may not, and an empty string blocks it
// without giving a reason, as for a new agent that has a protocol but was never saved. Changed
// arguments do not block it, because test_agent passes the typed ones along.
std::optional<std::string> agent_test_hint(const AgentEditor& e) {
  if (e.loading) return i18n_translate_owned("Loading…");
  if (e.protocol) return std::string();
  if (e.copy_of) return i18n_translate_owned("Save the copy before testing.");
  if (trimmed(e.exe_input) != trimmed(e.command)) return i18n_translate_owned("Save to test the new executable.");
  // Lines that cannot be parsed count as a changed environment, since they cannot match the saved
  // one.
  auto env = parse_env_lines(e.env_input);
  if (!env.ok() || *env != e.env) return i18n_translate_owned("Save to test with the new environment.");
  return std::nullopt;
}

std::string agent_operation_state_text(const AgentOperation& op) {
  // A finished operation shows its outcome whatever its kind was; the kind matters only while it
  // runs.
  if (op.finished) return i18n_translate_owned(op.failed ? "Failed" : "Finished");
  switch (op.kind) {
    case AgentOperationKind::Install: return i18n_translate_owned("Installing…");
    case AgentOperationKind::Update: return i18n_translate_owned("Updating…");
    case AgentOperationKind::Uninstall: break;
  }
  return i18n_translate_owned("Uninstalling…");
}

// self_ holds a pointer back to this object. Callbacks keep only a weak reference to it, so its
// expiry tells them that the object is gone.
SettingsAgents::SettingsAgents(std::shared_ptr<AgentCalls> calls, AgentsHost host, std::function<void()> notify)
    : calls_(std::move(calls)),
      host_(std::move(host)),
      notify_(std::move(notify)),
      self_(std::make_shared<SettingsAgents*>(this)) {}

SettingsAgents::~SettingsAgents() = default;

// Wraps a reply handler so that it does nothing once this object is destroyed. The lock keeps only
// the small pointer cell alive, not the object itself, so replies have to run on the thread that
// destroys it.
template <class T>
std::function<void(T)> SettingsAgents::live(std::function<void(SettingsAgents&, T)> apply) {
  return [weak = std::weak_ptr<SettingsAgents*>(self_), apply = std::move(apply)](T value) mutable {
    if (auto self = weak.lock()) apply(**self, std::move(value));
  };
}

void SettingsAgents::changed() {
  if (notify_) notify_();
}

// ------------------------------------------------------------ the page --

void SettingsAgents::select_device(const AgentDevice& device) {
  // Choosing the same device again must not close the open editor or drop the running operation's
  // panel, which reset_page would do.
  if (device == device_) return;
  device_ = device;
  reset_page();
  changed();
}

// Clears what belongs to the previously shown device. It does not notify, so the caller has to
// call changed() afterwards.
void SettingsAgents::reset_page() {
  editor_.reset();
  tests_.clear();
  operation_.reset();
  uninstall_confirm_.reset();
  update_state_ = AgentUpdateState::NotStarted;
  updates_.clear();
  // Makes a check still in flight stale. Comparing devices alone is not enough: check 1 starts on
  // device A, switching to B and back to A raises the counter to 3, and the late reply to check 1
  // is dropped although the device matches again.
  ++update_checks_;
  // Lets follow_up ask the newly selected device for its agents.
  detect_asked_.reset();
}

// Returns a copy of the mirror's entry for the selected device, either a list or an error text.
// Without a mirror state or an entry the result keeps its defaults, which is the case where
// follow_up has to ask for detection.
AgentsResult SettingsAgents::result() const {
  AgentsResult r;
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state) return r;
  auto it = state->agents.find(device_);
  if (it == state->agents.end()) return r;
  if (const auto* agents = std::get_if<std::vector<AgentInfo>>(&it->second)) {
    r.kind = AgentsResult::Kind::Listed;
    r.agents = *agents;
  } else {
    r.kind = AgentsResult::Kind::Failed;
    r.error = std::get<std::string>(it->second);
  }
  return r;
}

std::optional<AgentInfo> SettingsAgents::listed_agent(const std::string& id) const {
  AgentsResult r = result();
  for (AgentInfo& a : r.agents)
    if (a.id == id) return std::move(a);
  return std::nullopt;
}

// Lists this computer first, then the usable hosts of the mirror in their order. Hosts that cannot
// be read, this computer itself and hosts offering neither sharing nor SSH are left out. When an
// id occurs twice the first one wins, and an empty name falls back to the id.
std::vector<AgentDeviceChoice> SettingsAgents::device_choices(const std::string& local_name) const {
  std::vector<AgentDeviceChoice> out{{std::nullopt, local_name}};
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  if (state) {
    for (const auto& host : state->hosts) {
      auto d = core::peer::Device::deserialize(host);
      if (!d.ok() || d->is_self || !(d->shares || d->ssh)) continue;
      const bool listed = std::any_of(out.begin(), out.end(), [&](const AgentDeviceChoice& c) { return c.id == d->id; });
      if (!listed) out.push_back({d->id, d->name.empty() ? d->id : d->name});
    }
  }
  // Keeps the selected device in the list even when the hosts no longer include it, so the
  // selector still has an entry for the current choice.
  if (device_ && std::none_of(out.begin(), out.end(), [&](const AgentDeviceChoice& c) { return c.id == device_; }))
    out.push_back({device_, host_.device_name ? host_.device_name(*device_) : *device_});
  return out;
}

// Builds a text that differs when something relevant in the mirror differs: the kind of result,
// the error, the agents as JSON and one sign per agent. The signs are needed because enabling is
// kept in the preferences, not in the agent list; two agents of which only the first is enabled
// end in "+-".
std::string SettingsAgents::mirror_view() const {
  const AgentsResult r = result();
  std::string view = std::to_string(static_cast<int>(r.kind)) + r.error;
  if (auto json = codec::to_json(r.agents); json.ok()) view += *json;
  for (const AgentInfo& a : r.agents) view += is_enabled(a.id) ? "+" : "-";
  return view;
}

void SettingsAgents::mirror_changed() {
  std::string view = mirror_view();
  // Mirror updates that leave this page's data as it was stop here, so they do not cause a
  // refresh.
  if (view == mirror_seen_) return;
  mirror_seen_ = std::move(view);
  changed();
}

// Asks for detection unless the mirror already has an answer, and a failed answer counts as one.
// With refresh the old entry is erased first, which is what makes the check below let the request
// through; until the reply arrives the result is absent.
void SettingsAgents::detect(const AgentDevice& device, bool refresh) {
  MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state) return;
  if (refresh) state->agents.erase(device);
  if (state->agents.contains(device)) return;
  send_detect(device);
}

// Asks for detection without erasing the mirror's entry, so the old list stays on show until a new
// one replaces it.
void SettingsAgents::send_detect(const AgentDevice& device) {
  codec::Value action = codec::Value::object();
  action.set("Detect", device_value(device));
  if (host_.act) host_.act(std::move(action));
}

// Takes the next step the current result calls for: detection when there is no answer yet, or an
// update check when a list is there and no check has started. It can be called repeatedly, since
// both steps record that they were taken.
void SettingsAgents::follow_up() {
  const AgentsResult r = result();
  if (r.kind == AgentsResult::Kind::Absent) {
    const bool host = host_.state && host_.state();
    // A device is asked once while its answer is outstanding; otherwise each further call would
    // send another request.
    if (!host || (detect_asked_ && *detect_asked_ == device_)) return;
    detect_asked_ = device_;
    detect(device_, false);
    return;
  }
  // An answer has arrived, so if the entry is dropped later the device may be asked again.
  detect_asked_.reset();
  if (r.kind == AgentsResult::Kind::Listed && update_state_ == AgentUpdateState::NotStarted) start_update_check();
}

void SettingsAgents::detect_again() {
  if (host_.state && host_.state()) {
    detect(device_, true);
    // The refresh has just erased the entry, so follow_up would find no result and send a second
    // request without this mark.
    detect_asked_ = device_;
  }
  start_update_check();
  changed();
}

void SettingsAgents::start_update_check() {
  // Set before the call and the notification, so a follow_up run from either one does not start
  // the check again.
  update_state_ = AgentUpdateState::Checking;
  updates_.clear();
  const uint64_t check = ++update_checks_;
  const AgentDevice device = device_;
  calls_->agents_checked(device, live<base::Result<std::vector<AgentInfo>>>(
                                     [check, device](SettingsAgents& s, base::Result<std::vector<AgentInfo>> r) {
                                       // Only the newest check for the device still shown may
                                       // write its outcome.
                                       if (s.update_checks_ != check || s.device_ != device) return;
                                       s.update_state_ = AgentUpdateState::Done;
                                       // A failed check ends with no updates.
                                       if (r.ok()) s.updates_ = agent_updates_from_list(*r);
                                       s.changed();
                                     }));
  changed();
}

// ------------------------------------------------------- preferences --

bool SettingsAgents::is_enabled(const std::string& agent) const {
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  return state && core::agent_enabled_for_device(state->store.prefs, device_, agent);
}

// Changes the preference, saves it and then announces it, in that order, so whoever reads the
// preferences on the announcement finds the new value. Without a mirror state nothing is changed
// or sent.
void SettingsAgents::set_enabled(const AgentDevice& device, const std::string& agent, bool on) {
  MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state) return;
  core::set_agent_enabled_for_device(state->store.prefs, device, agent, on);
  if (host_.save) host_.save();
  codec::Value event = codec::Value::object();
  event.set("AgentsDetected", device_value(device));
  codec::Value announce = codec::Value::object();
  announce.set("Announce", std::move(event));
  if (host_.act) host_.act(std::move(announce));
  changed();
}

// The arguments are stored by agent id alone, without a device, so callers use them only for this
// computer. An unknown agent gives an empty list.
std::vector<std::string> SettingsAgents::agent_args(const std::string& agent) const {
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state) return {};
  auto it = state->store.prefs.agent_args.find(agent);
  if (it == state->store.prefs.agent_args.end()) return {};
  return it->second;
}

void SettingsAgents::set_agent_args(const std::string& agent, std::vector<std::string> args) {
  MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state) return;
  // An empty list removes the entry, which reads back the same through agent_args.
  if (args.empty())
    state->store.prefs.agent_args.erase(agent);
  else
    state->store.prefs.agent_args[agent] = std::move(args);
  if (host_.save) host_.save();
  changed();
}

// ------------------------------------------------------------ editor --

void SettingsAgents::new_agent_editor() {
  AgentEditor e;
  e.id = new_agent_id();
  e.device = device_;
  // Having a protocol marks the editor as one for a new agent: it makes the executable mandatory,
  // allows the protocol to be changed and blocks testing until the agent is saved.
  e.protocol = ConnectionMethod::Acp;
  e.editable = true;
  e.inputs_revision = ++input_fills_;
  editor_ = std::move(e);
  changed();
}

// Opens the editor for an existing agent. On this computer the settings are read at once; for
// another device the editor opens in its loading state with the detected path, and
// remote_agent_edit_call fills in the rest.
void SettingsAgents::open_agent_editor(const std::string& id, const std::string& name,
                                       const std::optional<std::string>& path) {
  AgentEditor e;
  e.id = id;
  e.name = name;
  e.name_input = name;
  e.device = device_;
  e.editable = core::agent_catalog_keeps_entry(id);
  e.builtin = core::builtin_agent_map().contains(id);
  if (!device_) {
    if (auto configured = core::agent_configured_command(id)) {
      e.command = *configured;
      // Remembered so that saving sends the command again even when it was not edited. A path that
      // was merely detected is not marked this way.
      e.command_configured = true;
    } else {
      e.command = path.value_or("");
    }
    e.env = core::agent_env_keys(id);
    e.args = agent_args(id);
  } else {
    e.command = path.value_or("");
    // Saving, deleting and testing are refused until the device's settings have arrived.
    e.loading = true;
  }
  fill_inputs(e, input_fills_);
  // The editor has to be in place before the request, because a reply given at once is matched
  // against it.
  editor_ = std::move(e);
  if (device_) {
    const AgentDevice device = device_;
    calls_->agent_config(device, id,
                         live<base::Result<core::AgentConfigSnapshot>>(
                             [id, device, path](SettingsAgents& s, base::Result<core::AgentConfigSnapshot> r) {
                               s.remote_agent_edit_call(id, device, std::move(r), path);
                             }));
  }
  changed();
}

void SettingsAgents::remote_agent_edit_call(const std::string& agent, const AgentDevice& device,
                                            base::Result<core::AgentConfigSnapshot> outcome,
                                            const std::optional<std::string>& detected) {
  // The reply is dropped when the editor was closed or now shows something else in the meantime.
  if (!device || !same_editor(editor_, agent, device) || !editor_->existing()) return;
  AgentEditor& e = *editor_;
  e.loading = false;
  if (!outcome.ok()) {
    // The fields keep what open_agent_editor put there, and the error is shown beside them.
    e.error = agent_editor_error(outcome.error().full());
  } else {
    const core::AgentConfigSnapshot& snap = *outcome;
    e.editable = snap.editable;
    e.builtin = snap.builtin;
    e.command_configured = snap.custom_command;
    // Without a command of its own the agent shows the path found by detection, or nothing.
    e.command = snap.command ? *snap.command : detected.value_or("");
    e.env = env_of(snap.env);
    e.args = snap.args;
    fill_inputs(e, input_fills_);
  }
  changed();
}

// Changes only the choice in the editor; the stored picture is replaced when the editor is saved.
void SettingsAgents::use_own_agent_icon() {
  if (!editor_) return;
  editor_->icon = AgentIconChoice{AgentIconChoice::Kind::UseOwn, {}};
  changed();
}

void SettingsAgents::pick_agent_icon(const std::vector<std::filesystem::path>& chosen) {
  if (!editor_) return;
  // Takes the first image among the chosen files and ignores the rest. If there is none, the
  // earlier choice stays.
  const auto image = std::find_if(chosen.begin(), chosen.end(),
                                  [](const std::filesystem::path& p) { return core::is_image_file(p); });
  if (image == chosen.end()) return;
  editor_->icon = AgentIconChoice{AgentIconChoice::Kind::Picked, *image};
  changed();
}

std::optional<std::filesystem::path> SettingsAgents::custom_icon(const std::string& agent) const {
  return host_.custom_icon ? host_.custom_icon(agent) : std::nullopt;
}

// A reset is offered only where it would change something: for a freshly picked picture, or for a
// stored one that has not been touched. After a reset is chosen there is nothing left to undo.
bool SettingsAgents::agent_icon_reset_shown() const {
  if (!editor_) return false;
  switch (editor_->icon.kind) {
    case AgentIconChoice::Kind::Picked:
      return true;
    case AgentIconChoice::Kind::Unchanged:
      return custom_icon(editor_->id).has_value();
    case AgentIconChoice::Kind::UseOwn:
      return false;
  }
  return false;
}

void SettingsAgents::close_editor() {
  if (!editor_) return;
  editor_.reset();
  changed();
}

// Stores typed text without raising inputs_revision, which is kept for changes that did not come
// from the field itself.
void SettingsAgents::set_input(AgentInput input, std::string text) {
  if (!editor_) return;
  switch (input) {
    case AgentInput::Name: editor_->name_input = std::move(text); break;
    case AgentInput::Executable: editor_->exe_input = std::move(text); break;
    case AgentInput::Arguments: editor_->args_input = std::move(text); break;
    case AgentInput::Environment: editor_->env_input = std::move(text); break;
  }
  changed();
}

void SettingsAgents::set_protocol(ConnectionMethod m) {
  // An agent that is already stored has no protocol set here, so its connection method cannot be
  // changed.
  if (!editor_ || !editor_->protocol || editor_->saving) return;
  editor_->protocol = m;
  changed();
}

// Turns the open editor into one for an unsaved copy with a new id. A copy cannot be copied again
// before it is saved, since copy_of has to name a stored agent.
void SettingsAgents::duplicate_agent() {
  if (!editor_ || editor_->saving || editor_->copy_of) return;
  AgentEditor& e = *editor_;
  // The old id has to be recorded before the next line replaces it.
  e.copy_of = e.id;
  e.id = new_agent_id();
  e.name_input = core::i18n_translate_fmt("{name} (copy)", {{"name", trimmed(e.name_input)}});
  e.env_input = env_lines_without_values(e.env_input);
  // The copy starts with the original's own picture.
  if (e.icon.kind == AgentIconChoice::Kind::Unchanged) {
    // Pictures are looked up by agent id and the new id has none yet, so the original's picture is
    // carried over as if it had been picked.
    if (auto picture = custom_icon(*e.copy_of)) e.icon = AgentIconChoice{AgentIconChoice::Kind::Picked, *picture};
  }
  e.error.reset();
  e.inputs_revision = ++input_fills_;
  changed();
}

// Checks the input, stores the picture, and then sends only as much as has changed. The editor
// stays open until the reply arrives, except where no request is needed.
void SettingsAgents::save_agent_editor() {
  if (!editor_ || editor_->loading || editor_->saving) return;
  AgentEditor& e = *editor_;
  const std::string name = trimmed(e.name_input);
  const std::string exe = trimmed(e.exe_input);
  auto fail = [&](std::string message) {
    e.error = std::move(message);
    changed();
  };
  if (name.empty()) return fail(i18n_translate_owned("Enter an agent name."));
  // Only a new agent must have an executable; an existing one or a copy may leave it empty.
  if (exe.empty() && e.protocol) return fail(i18n_translate_owned("Enter an executable path or command."));
  std::vector<std::string> args = split_arg_lines(e.args_input);
  auto env = parse_env_lines(e.env_input);
  if (!env.ok()) return fail(env.error().message());
  // The picture is stored first, so it stays even when the request below
  // fails; the choice is used up either way.
  const AgentIconChoice icon = std::exchange(e.icon, AgentIconChoice{});
  if (icon.kind != AgentIconChoice::Kind::Unchanged) {
    std::optional<std::filesystem::path> picture;
    if (icon.kind == AgentIconChoice::Kind::Picked) picture = icon.picture;
    base::Status stored = host_.set_icon ? host_.set_icon(e.id, picture)
                                         : base::Status(base::Error(i18n_translate_owned("the agent runtime stopped")));
    if (!stored.ok())
      return fail(core::i18n_translate_fmt("Cannot use this picture: {err}", {{"err", stored.error().message()}}));
  }

  // Both a copy and an agent with a chosen protocol are new to the device, so they always take the
  // full request and are enabled once saved.
  const bool is_new = e.copy_of || e.protocol;
  const bool exe_changed = exe != e.command;
  const bool env_changed = *env != e.env;
  const bool args_changed = args != e.args;
  const bool name_changed = name != e.name;
  bool set_launch = true;
  if (!is_new && !exe_changed && !env_changed && !name_changed) {
    if (!e.device) {
      // Only the arguments: this computer keeps them in the preferences.
      const std::string id = e.id;
      editor_.reset();
      tests_.erase(id);
      set_agent_args(id, std::move(args));
      changed();
      return;
    }
    if (!args_changed) {
      tests_.erase(e.id);
      editor_.reset();
      changed();
      return;
    }
    // Only the arguments differ on another device, so the request is marked as leaving the launch
    // settings alone.
    set_launch = false;
  }
  // Blocks a second save, a delete, a copy or a protocol change while the request is under way.
  e.saving = true;
  e.error.reset();
  core::LaunchSettings launch;
  launch.agent = e.id;
  launch.source = e.copy_of;
  if (e.protocol) launch.protocol = static_cast<zorbel::ProtocolKind>(*e.protocol);
  launch.name = name;
  // An unedited path that was only detected is left out, so renaming an agent does not turn that
  // path into a configured command.
  if (is_new || exe_changed || e.command_configured) launch.command = exe;
  launch.env = std::move(env).value();
  // Copies are used from here on, because a reply given at once may close the editor and leave e
  // dangling.
  const std::string agent = e.id;
  const AgentDevice device = e.device;
  calls_->agent_launch_set(device, std::move(launch), args, set_launch,
                           live<base::Status>([agent, device, args, enable = is_new](SettingsAgents& s,
                                                                                    base::Status r) {
                             s.finish_agent_save(agent, device, args, enable, std::move(r));
                           }));
  changed();
}

void SettingsAgents::finish_agent_save(const std::string& agent, const AgentDevice& device,
                                       std::vector<std::string> args, bool enable, base::Status outcome) {
  if (!outcome.ok()) {
    // If the editor was closed meanwhile, there is no place left to show the error.
    if (!same_editor(editor_, agent, device)) return;
    editor_->saving = false;
    editor_->error = agent_editor_error(outcome.error().full());
    changed();
    return;
  }
  if (same_editor(editor_, agent, device)) editor_.reset();
  // An earlier test result described the old settings.
  tests_.erase(agent);
  // This computer's arguments are stored only after the launch settings were accepted, so a failed
  // save leaves both as they were.
  if (!device) set_agent_args(agent, std::move(args));
  if (enable) set_enabled(device, agent, true);
  // A device's list is dropped and asked for again; this computer's stays
  // shown until the new one arrives.
  if (device)
    detect(*device, true);
  else if (host_.state && host_.state())
    send_detect(std::nullopt);
  // Lets follow_up start a new update check once a list is there.
  if (device == device_) update_state_ = AgentUpdateState::NotStarted;
  changed();
}

void SettingsAgents::ask_delete() {
  if (!editor_ || editor_->saving) return;
  // delete_agent does nothing until this is set, so a deletion takes two steps.
  editor_->confirm_delete = true;
  changed();
}

void SettingsAgents::cancel_delete() {
  if (!editor_) return;
  editor_->confirm_delete = false;
  changed();
}

void SettingsAgents::delete_agent() {
  if (!editor_ || !editor_->existing() || editor_->loading || editor_->saving || !editor_->confirm_delete) return;
  editor_->saving = true;
  editor_->error.reset();
  // Copied because the reply may destroy the editor while these values are still needed.
  const std::string agent = editor_->id;
  const AgentDevice device = editor_->device;
  calls_->agent_delete(device, agent, live<base::Status>([agent, device](SettingsAgents& s, base::Status r) {
                         if (!r.ok()) {
                           if (!same_editor(s.editor_, agent, device)) return;
                           s.editor_->saving = false;
                           s.editor_->error = r.error().full();
                           s.changed();
                           return;
                         }
                         if (same_editor(s.editor_, agent, device)) s.editor_.reset();
                         s.tests_.erase(agent);
                         // Removes the arguments and the enabled mark kept for the deleted agent,
                         // so its id leaves no active settings behind.
                         if (!device) s.set_agent_args(agent, {});
                         s.set_enabled(device, agent, false);
                         s.detect(device, true);
                         if (device == s.device_) s.update_state_ = AgentUpdateState::NotStarted;
                         s.changed();
                       }));
  changed();
}

// Tests with the arguments typed in the open editor, even unsaved ones. Without an editor for this
// agent, this computer's stored arguments are used, and for another device none are passed.
void SettingsAgents::test_agent(const std::string& agent) {
  std::vector<std::string> extra;
  if (editor_ && editor_->id == agent)
    extra = split_arg_lines(editor_->args_input);
  else if (!device_)
    extra = agent_args(agent);
  // Replaces the earlier result before the call, so that an answer given at once is not
  // overwritten by the testing state.
  tests_[agent] = AgentTestState{};
  const AgentDevice device = device_;
  calls_->agent_test(device, agent, std::move(extra),
                     live<base::Result<std::chrono::milliseconds>>(
                         [agent, device](SettingsAgents& s, base::Result<std::chrono::milliseconds> r) {
                           // Results are kept by agent id only, so a late one would appear under
                           // the same agent of the device now shown.
                           if (s.device_ != device) return;
                           AgentTestState t;
                           if (r.ok()) {
                             t.kind = AgentTestState::Kind::Connected;
                             t.elapsed = *r;
                           } else {
                             t.kind = AgentTestState::Kind::Failed;
                             t.error = r.error().full();
                           }
                           s.tests_[agent] = std::move(t);
                           s.changed();
                         }));
  changed();
}

// --------------------------------------------------------- uninstall --

void SettingsAgents::ask_uninstall(const std::string& agent) {
  // There is one question at a time; asking about another agent replaces it.
  uninstall_confirm_ = agent;
  changed();
}

void SettingsAgents::cancel_uninstall() {
  if (!uninstall_confirm_) return;
  uninstall_confirm_.reset();
  changed();
}

void SettingsAgents::confirm_uninstall() {
  if (!uninstall_confirm_) return;
  const std::string agent = *std::exchange(uninstall_confirm_, std::nullopt);
  // The agent is looked up again, since the list may have changed while the question was open. If
  // it is gone or has no uninstall command, the question just closes.
  auto a = listed_agent(agent);
  if (a && a->install && a->install->uninstall_command)
    start_operation(agent, a->name, AgentOperationKind::Uninstall, *a->install->uninstall_command);
  changed();
}

// --------------------------------------------------------- operation --

bool SettingsAgents::start_operation(const std::string& agent, const std::string& name, AgentOperationKind kind,
                                     const std::string& command) {
  // One operation runs at a time and a second is refused. A finished one does not count and is
  // replaced.
  if (operation_running()) return false;
  // The agent is about to be removed, so its editor is closed.
  if (kind == AgentOperationKind::Uninstall && editor_ && editor_->id == agent) editor_.reset();
  AgentOperation op;
  op.id = ++operations_;
  op.agent = agent;
  op.command = command;
  op.device = device_;
  op.kind = kind;
  // For another device the title starts with its name, or its id when the host supplies no name,
  // as in "Server · Codex"; on this computer it is the agent's name alone.
  op.title = device_ ? (host_.device_name ? host_.device_name(*device_) : *device_) + " · " + name : name;
  operation_ = std::move(op);
  changed();
  return true;
}

// Ends an operation whose command could not be started. As nothing ran, there is no environment
// reload and no new detection, unlike in finish_operation.
void SettingsAgents::operation_not_started(uint64_t id, std::string error) {
  if (!operation_ || operation_->id != id) return;
  operation_->error = std::move(error);
  operation_->finished = true;
  operation_->failed = true;
  changed();
}

// Records the outcome, then reloads the device's environment and asks for detection only after
// that has answered. A repeated report, or one for an operation that was closed or replaced, is
// ignored.
void SettingsAgents::finish_operation(uint64_t id, bool success) {
  if (!operation_ || operation_->id != id || operation_->finished) return;
  operation_->finished = true;
  operation_->failed = !success;
  // A copy is kept because the notifications below may lead to the operation being closed.
  const AgentOperation op = *operation_;
  if (success && op.kind == AgentOperationKind::Install) set_enabled(op.device, op.agent, true);
  changed();
  calls_->agents_reload_env(op.device, live<base::Status>([op, success](SettingsAgents& s, base::Status) {
                              // Whatever the reload said, the lists show the
                              // outcome; the old one stays (and with it the
                              // panel) until the new one arrives.
                              if (s.host_.state && s.host_.state()) s.send_detect(op.device);
                              if (s.device_ == op.device) s.update_state_ = AgentUpdateState::NotStarted;
                              s.changed();
                              // A failed operation stays until it is closed, so its error can be
                              // read.
                              if (!success || !s.host_.after) return;
                              // The delay needs its own weak reference, since live() guards only
                              // the reply. The id is checked again because another operation may
                              // have begun: if 5 starts within the 1.5 seconds after 4 finished,
                              // the timer of 4 leaves it alone.
                              s.host_.after(1500ms, [weak = std::weak_ptr<SettingsAgents*>(s.self_), id = op.id] {
                                auto self = weak.lock();
                                if (!self) return;
                                SettingsAgents& t = **self;
                                if (t.operation_ && t.operation_->id == id && t.operation_->finished &&
                                    !t.operation_->failed) {
                                  t.operation_.reset();
                                  t.changed();
                                }
                              });
                            }));
}

void SettingsAgents::set_operation_opened(uint64_t id, bool opened) {
  // An unchanged value does not notify, which avoids needless refreshes.
  if (!operation_ || operation_->id != id || operation_->opened == opened) return;
  operation_->opened = opened;
  changed();
}

// Drops only the record held here; a later finish_operation with its id then finds nothing to
// update.
void SettingsAgents::close_operation() {
  if (!operation_) return;
  operation_.reset();
  changed();
}

}  // namespace mirvane::desktop
