// The model picker's state, without Qt: the agents offered and the
// favourite models, the owner's current choice, the agent whose models are
// shown, the search text, the highlighted row and each agent's model list
// as its listing left it. It derives the rows shown (search results, the
// favourites, or the shown agent's first five models), the effort options
// of the highlighted row and the error block of a failed listing. A pick
// never changes the choice: it is reported through `events`, and the owner
// hands its new choice back with set_selection. Model lists are fetched
// through `start_listing` on demand and kept per agent until dropped; only
// the newest listing of an agent, on the picker's current device, is
// stored. UI thread only.
#pragma once

#include "core/model/desktop_core/prefs.h"
#include "desktop/hub/signal.h"
#include "zorbel/agents/model_info.h"

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirvane::desktop {

// An agent the picker offers, as its owner lists it.
struct PickerAgent {
  std::string id;
  std::string name;
  // The agent's program, for the listing and the sign-in command.
  std::optional<std::string> path;
  bool operator==(const PickerAgent&) const = default;
};

struct ModelRow {
  std::string agent;
  zorbel::ModelInfo model;
  bool operator==(const ModelRow&) const = default;
};

struct VisibleRows {
  std::vector<ModelRow> rows;
  // Models of the shown agent left out by the five-row cut.
  size_t hidden = 0;
};

struct ModelListLoading {
  bool operator==(const ModelListLoading&) const = default;
};
struct ModelListFailed {
  std::string message;
  bool operator==(const ModelListFailed&) const = default;
};
using ModelListState = std::variant<ModelListLoading, std::vector<zorbel::ModelInfo>, ModelListFailed>;

// One listing to start: its agent, program and device, and the agent's
// generation that its answer must still carry to be stored.
struct ModelListing {
  std::string agent;
  std::optional<std::string> path;
  std::optional<std::string> device;
  uint64_t generation = 0;
};

enum class EffortChange { Leave, Auto, Set };

// What the picker reports to its owner.
struct ModelPicked {
  std::string agent;
  std::string model;
  EffortChange effort_change = EffortChange::Leave;
  // The effort with EffortChange::Set.
  std::string effort;
  // The choice is complete: the owner closes the popover.
  bool close = false;
  bool operator==(const ModelPicked&) const = default;
};
struct FavoriteToggled {
  std::string agent;
  std::string model;
  bool operator==(const FavoriteToggled&) const = default;
};
struct TerminalWanted {
  std::optional<std::string> device;
  std::optional<std::string> command;
  bool operator==(const TerminalWanted&) const = default;
};
struct AgentSettingsWanted {
  std::optional<std::string> device;
  bool operator==(const AgentSettingsWanted&) const = default;
};
using ModelPickerEvent = std::variant<ModelPicked, FavoriteToggled, TerminalWanted, AgentSettingsWanted>;

// The failure text looks like a sign-in problem ("auth", "401", "api key"…).
bool model_list_auth_failure(std::string_view message);
// The effort header's model name: a display name without "Claude ".
std::string effort_header_name(std::string_view display_name);

class ModelPicker {
 public:
  // The model rows shown before "More models".
  static constexpr size_t kCollapsedRows = 5;

  void set_agents(std::vector<PickerAgent> agents);
  void set_favorites(std::vector<core::Favorite> favorites);
  // A different device drops every agent and model list; listings still
  // running for the old device are dropped when they answer.
  void set_device(const std::optional<std::string>& device);
  // The owner's choice, handed over when it opens the picker and whenever
  // it changes: the agent is shown, its row highlighted, and its list
  // asked for (again, after a failure or an empty answer).
  void set_selection(const std::string& agent, std::optional<std::string> model,
                     std::optional<std::string> effort);
  // The rail: an agent's models, or the favourites (none).
  void show_agent(const std::optional<std::string>& agent);
  // A change of the search text; every agent's list is asked for.
  void set_search(std::string text);

  // Starts a listing unless the agent has an entry already.
  void ensure_models(const std::string& agent);
  // Drops the agent's entry, whatever it holds, and lists it again.
  void reload_models(const std::string& agent);
  // The agent's loaded models; empty while loading, after a failure or
  // without an entry.
  const std::vector<zorbel::ModelInfo>& cached_models(const std::string& agent) const;
  // The agent's entry; none before its first listing.
  const ModelListState* list_state(const std::string& agent) const;
  // A listing's answer: stored when the picker still stands on the
  // listing's device and no newer listing of the agent was started; false
  // when dropped.
  bool finish_listing(const ModelListing& listing, base::Result<std::vector<zorbel::ModelInfo>> result);

  VisibleRows visible_entries() const;
  // The row is the owner's chosen model (its default one without a model).
  bool is_selected(const ModelRow& row) const;
  // The highlighted row, none when the highlight is past the rows.
  std::optional<ModelRow> highlighted_row() const;
  // Automatic first, then the highlighted model's efforts.
  std::vector<std::optional<std::string>> effort_options() const;
  // The option carries the check mark: the highlighted row is the chosen
  // model and the option the chosen effort.
  bool effort_marked(const std::optional<std::string>& option) const;

  // Picks row `n` (the Pick keys, Enter, a click); nothing past the rows.
  void pick_index(size_t n);
  // The mouse over row `n`: it is highlighted unless a pick was made.
  void hover(size_t n);
  // "More models": the shown agent's whole list.
  void expand();
  // An effort row: the highlighted model with that effort.
  void pick_effort(const std::optional<std::string>& option);
  void toggle_favorite(size_t n);
  void open_agent_settings();
  // The error block's terminal button: with a sign-in command when the
  // failure looks like a sign-in problem and the agent has a program.
  void open_terminal();

  bool is_favorite(const std::string& agent, const std::string& model) const;
  // The agent's name as the owner lists it, else its built-in label.
  std::string agent_name(const std::string& agent) const;
  // The shown agent's sign-in command line; none unless its failure looks
  // like a sign-in problem and the agent has a program.
  std::optional<std::string> sign_in_command() const;

  const std::vector<PickerAgent>& agents() const { return agents_; }
  const std::vector<core::Favorite>& favorites() const { return favorites_; }
  const std::optional<std::string>& device() const { return device_; }
  const std::optional<std::string>& shown_agent() const { return shown_; }
  const std::string& agent() const { return agent_; }
  const std::optional<std::string>& model() const { return model_; }
  const std::optional<std::string>& effort() const { return effort_; }
  const std::string& search() const { return search_; }
  size_t highlight() const { return highlight_; }
  bool picked() const { return picked_; }
  bool expanded() const { return expanded_; }

  // Runs one listing; its answer comes back through finish_listing.
  std::function<void(const ModelListing&)> start_listing;
  Signal<ModelPickerEvent> events;
  // After every change the view shows.
  Signal<> changed;

 private:
  // Drops the agent's entry when it holds an empty list (and, with
  // `failed`, a failure).
  void drop_empty(const std::string& agent, bool failed);
  void emit_pick(const ModelRow& row);

  std::vector<PickerAgent> agents_;
  std::vector<core::Favorite> favorites_;
  std::string agent_;
  std::optional<std::string> model_;
  std::optional<std::string> effort_;
  std::optional<std::string> device_;
  std::optional<std::string> shown_;
  std::string search_;
  size_t highlight_ = 0;
  bool picked_ = false;
  bool expanded_ = false;
  std::map<std::string, ModelListState> lists_;
  // The newest listing started for each agent.
  std::map<std::string, uint64_t> generations_;
  uint64_t next_generation_ = 1;
};

}  // namespace mirvane::desktop
