// The Agents page's state and operations: the shown device's detection (as
// the hub mirror holds it), its update check, the enable switches, the one
// agent editor with its fetch, save, test and delete, and the one install,
// update or uninstall operation. Plain C++ on the UI thread. Replies are
// applied only while the model lives and still works on what they were
// asked for (the page's device, the editor's agent and device); a stale one
// is dropped.
#pragma once

#include "base/result.h"
#include "core/links/agents/config_snapshot.h"
#include "core/links/agent_calls/settings_calls.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/settings/agent_editor_text.h"
#include "desktop/settings/agent_records.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

using AgentDevice = std::optional<std::string>;

// The agent calls of the page, on this computer or the device named. Each
// runs off the UI thread and calls `done` on it, once. Without a service
// every call fails.
class AgentCalls {
 public:
  virtual ~AgentCalls() = default;
  // "agents.list" with `check_updates`.
  virtual void agents_checked(const AgentDevice& device,
                              std::function<void(base::Result<std::vector<AgentInfo>>)> done);
  virtual void agent_config(const AgentDevice& device, const std::string& agent,
                            std::function<void(base::Result<core::AgentConfigSnapshot>)> done);
  virtual void agent_test(const AgentDevice& device, const std::string& agent, std::vector<std::string> extra_args,
                          std::function<void(base::Result<std::chrono::milliseconds>)> done);
  virtual void agent_delete(const AgentDevice& device, const std::string& agent,
                            std::function<void(base::Status)> done);
  virtual void agent_launch_set(const AgentDevice& device, core::LaunchSettings settings,
                                std::vector<std::string> args, bool set_launch,
                                std::function<void(base::Status)> done);
  // "agents.reload_env"; the reply is not needed.
  virtual void agents_reload_env(const AgentDevice& device, std::function<void(base::Status)> done);
};

// What the page reads and changes on the desktop: the hub mirror's state
// (its agent detections and the preferences), its actions and the save of
// changed preferences. An empty function means the window's panel is gone.
struct AgentsHost {
  std::function<MirrorState*()> state;
  std::function<void(base::codec::Value action)> act;
  std::function<void()> save;
  // Runs `fn` once after `delay` on the UI thread.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> after;
  // A paired device's display name; without it the id stands in.
  std::function<std::string(const std::string& device)> device_name;
  // The picture the user chose for an agent (kept on this computer for
  // agents of every device); without it no agent has one.
  std::function<std::optional<std::filesystem::path>(const std::string& agent)> custom_icon;
  // Stores a copy of `picture` as the agent's, or with none removes it.
  std::function<base::Status(const std::string& agent, const std::optional<std::filesystem::path>& picture)>
      set_icon;
};

// The editor's pending change of the agent's picture, carried out by Save.
struct AgentIconChoice {
  enum class Kind : uint8_t { Unchanged, Picked, UseOwn };
  Kind kind = Kind::Unchanged;
  // The chosen file (Picked).
  std::filesystem::path picture;
  bool operator==(const AgentIconChoice&) const = default;
};

// The connection methods of a new custom agent, by their byte values.
enum class ConnectionMethod : uint8_t { Claude = 0, Codex = 1, Acp = 2, Cursor = 3, Pi = 4 };
// "claude", "codex", "acp", "cursor", "pi".
const char* connection_method_wire(ConnectionMethod m);
// "Claude Code", "Codex", "ACP", "Cursor Agent", "Pi" (untranslated).
const char* connection_method_label(ConnectionMethod m);
// The menu's order: ACP, Claude Code, Codex, Cursor Agent, Pi.
const std::vector<ConnectionMethod>& connection_method_menu();

struct AgentTestState {
  enum class Kind : uint8_t { Testing, Connected, Failed };
  Kind kind = Kind::Testing;
  std::chrono::milliseconds elapsed{0};
  std::string error;
};
// "Connected · {s}s" (the seconds to one decimal), "Connection failed" or
// "Testing…" (translated).
std::string agent_test_text(const AgentTestState& t);

enum class AgentInput : uint8_t { Name, Executable, Arguments, Environment };

struct AgentEditor {
  std::string id;
  // As the editor opened: the name, command, environment and arguments.
  std::string name;
  std::string command;
  EnvEntries env;
  std::vector<std::string> args;
  AgentDevice device;
  std::optional<std::string> copy_of;
  std::optional<ConnectionMethod> protocol;
  std::optional<std::string> error;
  bool command_configured = false;
  bool editable = true;
  bool builtin = false;
  bool loading = false;
  bool saving = false;
  bool confirm_delete = false;
  AgentIconChoice icon;
  // The inputs' texts.
  std::string name_input, exe_input, args_input, env_input;
  // A new number whenever the model writes the inputs (every editor
  // opened has its own): the view fills them again.
  uint64_t inputs_revision = 0;

  // Neither a copy nor a new agent.
  bool existing() const { return !copy_of && !protocol; }
};

// The test row's hint, none when the test may run.
std::optional<std::string> agent_test_hint(const AgentEditor& e);

enum class AgentOperationKind : uint8_t { Install, Update, Uninstall };

struct AgentOperation {
  // Each started operation has its own number.
  uint64_t id = 0;
  std::string agent;
  std::string command;
  AgentDevice device;
  AgentOperationKind kind = AgentOperationKind::Install;
  // The title "Open in terminal" gives the view.
  std::string title;
  // Why the terminal did not start.
  std::optional<std::string> error;
  bool finished = false;
  bool failed = false;
  // Shown in a view of its own ("Open in terminal") while that lives.
  bool opened = false;
};
// "Failed", "Finished", "Installing…", "Updating…", "Uninstalling…"
// (translated).
std::string agent_operation_state_text(const AgentOperation& op);

// One entry of the page's device selector; none: this computer.
struct AgentDeviceChoice {
  AgentDevice id;
  std::string name;
  bool operator==(const AgentDeviceChoice&) const = default;
};

class SettingsAgents {
 public:
  SettingsAgents(std::shared_ptr<AgentCalls> calls, AgentsHost host, std::function<void()> notify);
  ~SettingsAgents();
  SettingsAgents(const SettingsAgents&) = delete;
  SettingsAgents& operator=(const SettingsAgents&) = delete;

  const AgentDevice& device() const { return device_; }
  // A different device resets the editor, the operation, the test results
  // and the update check.
  void select_device(const AgentDevice& device);

  // This computer (named `local_name`), the paired devices the hub lists
  // that share or are reached over SSH, and the selection when none of
  // them is it.
  std::vector<AgentDeviceChoice> device_choices(const std::string& local_name) const;
  // The hub mirror's state; none once the window's panel is gone.
  const MirrorState* mirror() const { return host_.state ? host_.state() : nullptr; }
  // The hub mirror changed: the page is told when the shown device's
  // detection or switches did.
  void mirror_changed();

  // The shown device's detection as the mirror holds it (absent while the
  // panel is gone).
  AgentsResult result() const;
  // What a render asks for afterwards: a detection while the result is
  // absent (once per device and absence, again after a result, a device
  // change or "Detect again"), the update check once a list is there.
  void follow_up();
  // "Detect again": drops the shown device's result, detects again and
  // starts a new update check.
  void detect_again();

  AgentUpdateState update_state() const { return update_state_; }
  const std::map<std::string, AgentUpdate>& updates() const { return updates_; }
  void start_update_check();

  // The enable switches: the device's list, or this computer's for a
  // device without one.
  bool is_enabled(const std::string& agent) const;
  void set_enabled(const AgentDevice& device, const std::string& agent, bool on);
  // This computer's extra arguments of an agent (the preferences).
  std::vector<std::string> agent_args(const std::string& agent) const;
  void set_agent_args(const std::string& agent, std::vector<std::string> args);

  // The editor.
  const std::optional<AgentEditor>& editor() const { return editor_; }
  // Detached: a new agent or an unsaved copy (drawn above the rows).
  bool editor_detached() const { return editor_ && !editor_->existing(); }
  void new_agent_editor();
  // `path`: the executable the detection found, if any.
  void open_agent_editor(const std::string& id, const std::string& name, const std::optional<std::string>& path);
  void close_editor();
  void set_input(AgentInput input, std::string text);
  void set_protocol(ConnectionMethod m);
  void duplicate_agent();
  void save_agent_editor();
  void ask_delete();
  void cancel_delete();
  void delete_agent();
  // The configuration of a device's agent, fetched for the editor of
  // `agent` there. Applied only while that editor is still open, neither a
  // copy nor a new agent: its flags, kept values and inputs; the command
  // is the snapshot's, else `detected` (the executable the device's
  // detection found), else empty. A failure shows as the editor's error.
  void remote_agent_edit_call(const std::string& agent, const AgentDevice& device,
                              base::Result<core::AgentConfigSnapshot> outcome,
                              const std::optional<std::string>& detected);
  // "Use its own": the agent goes back to its built-in icon when saved.
  void use_own_agent_icon();
  // "Choose picture" returned these paths: the first image file (png, jpg,
  // jpeg, gif or webp) becomes the editor's picture; none changes nothing.
  void pick_agent_icon(const std::vector<std::filesystem::path>& chosen);
  // The agent's stored picture, if any.
  std::optional<std::filesystem::path> custom_icon(const std::string& agent) const;
  // "Use its own" is offered: a picture is picked, or nothing is and the
  // agent has one of its own choosing.
  bool agent_icon_reset_shown() const;
  // The save's reply.
  void finish_agent_save(const std::string& agent, const AgentDevice& device, std::vector<std::string> args,
                         bool enable, base::Status outcome);

  const std::map<std::string, AgentTestState>& test_results() const { return tests_; }
  void test_agent(const std::string& agent);

  // The uninstall confirmation.
  const std::optional<std::string>& uninstall_confirm() const { return uninstall_confirm_; }
  void ask_uninstall(const std::string& agent);
  void cancel_uninstall();
  void confirm_uninstall();

  // The operation.
  const std::optional<AgentOperation>& operation() const { return operation_; }
  bool operation_running() const { return operation_ && !operation_->finished; }
  // Starts one on the page's device unless one is running; false when not
  // started. `name` is the agent's display name.
  bool start_operation(const std::string& agent, const std::string& name, AgentOperationKind kind,
                       const std::string& command);
  // The terminal of operation `id` did not start.
  void operation_not_started(uint64_t id, std::string error);
  // The terminal of operation `id` ended, successfully or not: then the
  // device's environment is reloaded and its agents detected again, and a
  // successful run is closed after 1.5 s.
  void finish_operation(uint64_t id, bool success);
  void set_operation_opened(uint64_t id, bool opened);
  void close_operation();

  // The detected agent of the shown device, if listed.
  std::optional<AgentInfo> listed_agent(const std::string& id) const;

 private:
  template <class T>
  std::function<void(T)> live(std::function<void(SettingsAgents&, T)> apply);
  void changed();
  void detect(const AgentDevice& device, bool refresh);
  void send_detect(const AgentDevice& device);
  void reset_page();

  std::shared_ptr<AgentCalls> calls_;
  AgentsHost host_;
  std::function<void()> notify_;
  std::shared_ptr<SettingsAgents*> self_;

  AgentDevice device_;
  // What `mirror_changed` compares.
  std::string mirror_seen_;
  std::string mirror_view() const;
  // The device whose absent result a detection was asked for.
  std::optional<AgentDevice> detect_asked_;
  AgentUpdateState update_state_ = AgentUpdateState::NotStarted;
  std::map<std::string, AgentUpdate> updates_;
  // Raised at every new update check: an older check's reply is dropped.
  uint64_t update_checks_ = 0;
  std::optional<AgentEditor> editor_;
  uint64_t input_fills_ = 0;
  std::map<std::string, AgentTestState> tests_;
  std::optional<std::string> uninstall_confirm_;
  std::optional<AgentOperation> operation_;
  uint64_t operations_ = 0;
};

}  // namespace mirvane::desktop
