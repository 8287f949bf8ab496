/*
 * Holds the state behind the model picker: which list is shown, the search, the highlighted row
 * and one cached listing per agent. Listings are requested through start_listing and come back
 * through finish_listing, which drops outdated answers. The visible rows are computed afresh from
 * this state on each use, and the highlight is an index into them. Choices go out through events
 * and leave the stored selection alone, which set_selection replaces; changed tells the view to
 * redraw.
 */
#include "desktop/composer/model_picker.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "core/links/agents/agent_copies.h"
#include "core/model/threads/labels.h"
#include "desktop/composer/model_names.h"
#include "desktop/composer/terminal_command.h"

#include <algorithm>
#include <array>

namespace mirvane::desktop {

namespace {

const std::vector<zorbel::ModelInfo>& no_models() {
  // Never freed, so references to it stay valid even while the program shuts down.
  static const auto& kNone = *new std::vector<zorbel::ModelInfo>;
  return kNone;
}

std::string row_display_name(const ModelRow& row) {
  return model_display_name(row.agent, row.model.name, row.model.id, row.model.description);
}

}  // namespace

bool model_list_auth_failure(std::string_view message) {
  static constexpr std::array<std::string_view, 10> kSigns{
      "auth",      "login",        "log in", "logged in",  "sign in",
      "signed in", "unauthorized", "401",    "credential", "api key",
  };
  // Signs are sought anywhere in the lowered text, so "Not Logged In" matches through "logged in".
  const std::string lower = base::unicode_lower(message);
  return std::any_of(kSigns.begin(), kSigns.end(),
                     [&](std::string_view sign) { return lower.find(sign) != std::string::npos; });
}

std::string effort_header_name(std::string_view display_name) {
  constexpr std::string_view kClaude = "Claude ";
  // "Claude Alpha 2" becomes "Alpha 2"; a bare "Claude" has no trailing space and stays.
  if (display_name.size() > 6 && display_name.starts_with(kClaude)) display_name.remove_prefix(kClaude.size());
  return std::string(display_name);
}

void ModelPicker::set_agents(std::vector<PickerAgent> agents) {
  if (agents == agents_) return;
  agents_ = std::move(agents);
  changed.notify();
}

void ModelPicker::set_favorites(std::vector<core::Favorite> favorites) {
  if (favorites == favorites_) return;
  favorites_ = std::move(favorites);
  changed.notify();
}

// Agents and lists belong to one device, so both go. agents_ then stays empty until the next
// set_agents, and answers still on their way from the old device are refused by finish_listing.
void ModelPicker::set_device(const std::optional<std::string>& device) {
  if (device == device_) return;
  device_ = device;
  agents_.clear();
  lists_.clear();
  changed.notify();
}

void ModelPicker::set_selection(const std::string& agent, std::optional<std::string> model,
                                std::optional<std::string> effort) {
  shown_ = agent;
  agent_ = agent;
  model_ = std::move(model);
  effort_ = std::move(effort);
  picked_ = false;
  expanded_ = false;
  const VisibleRows visible = visible_entries();
  const auto selected = std::find_if(visible.rows.begin(), visible.rows.end(),
                                     [&](const ModelRow& row) { return is_selected(row); });
  // A selected model that is not among the visible rows, for instance because its list is still
  // loading, leaves the highlight on the first row.
  highlight_ = selected == visible.rows.end() ? 0 : static_cast<size_t>(selected - visible.rows.begin());
  // Removing the empty or failed entry is what makes ensure_models ask again, as it skips agents
  // that have one.
  drop_empty(agent, true);
  ensure_models(agent);
  changed.notify();
}

void ModelPicker::show_agent(const std::optional<std::string>& agent) {
  if (agent) {
    // A failed list is kept here, so its message stays on show when the user switches back to the
    // agent; reload_models asks again.
    drop_empty(*agent, false);
    ensure_models(*agent);
  } else {
    // Favorites can come from several agents, and their names are looked up in each agent's list.
    for (const core::Favorite& f : favorites_) ensure_models(f.first);
  }
  shown_ = agent;
  highlight_ = 0;
  picked_ = false;
  expanded_ = false;
  changed.notify();
}

void ModelPicker::set_search(std::string text) {
  search_ = std::move(text);
  highlight_ = 0;
  picked_ = false;
  // A search covers the lists of all agents, so those not yet asked for are requested now.
  for (const PickerAgent& a : agents_) ensure_models(a.id);
  changed.notify();
}

void ModelPicker::drop_empty(const std::string& agent, bool failed) {
  const auto it = lists_.find(agent);
  if (it == lists_.end()) return;
  const auto* list = std::get_if<std::vector<zorbel::ModelInfo>>(&it->second);
  // A list still loading is never dropped, so a running request is not doubled.
  if ((list && list->empty()) || (failed && std::holds_alternative<ModelListFailed>(it->second))) lists_.erase(it);
}

void ModelPicker::ensure_models(const std::string& agent) {
  if (lists_.count(agent)) return;
  // Recorded before start_listing runs, so a further call for this agent, even from inside the
  // callback, starts nothing.
  lists_[agent] = ModelListLoading{};
  // The counter is shared by all agents and not reset on a device change, so no two listings carry
  // the same number.
  const uint64_t generation = next_generation_++;
  generations_[agent] = generation;
  ModelListing listing;
  listing.agent = agent;
  const auto entry = std::find_if(agents_.begin(), agents_.end(), [&](const PickerAgent& a) { return a.id == agent; });
  // Without an entry for the agent the listing goes out with no path.
  if (entry != agents_.end()) listing.path = entry->path;
  listing.device = device_;
  listing.generation = generation;
  if (start_listing) start_listing(listing);
}

void ModelPicker::reload_models(const std::string& agent) {
  // Erases whatever is there, even a loading entry; the answer to that earlier request is refused
  // later by its generation.
  lists_.erase(agent);
  ensure_models(agent);
  changed.notify();
}

const std::vector<zorbel::ModelInfo>& ModelPicker::cached_models(const std::string& agent) const {
  const auto it = lists_.find(agent);
  if (it == lists_.end()) return no_models();
  const auto* list = std::get_if<std::vector<zorbel::ModelInfo>>(&it->second);
  return list ? *list : no_models();
}

const ModelListState* ModelPicker::list_state(const std::string& agent) const {
  const auto it = lists_.find(agent);
  return it == lists_.end() ? nullptr : &it->second;
}

bool ModelPicker::finish_listing(const ModelListing& listing, base::Result<std::vector<zorbel::ModelInfo>> result) {
  // Both checks are needed: the device rejects answers from before a switch, the generation those
  // overtaken by a reload. If listing 4 is reloaded as 5, the answer to 4 returns false and the
  // list keeps loading until 5 arrives.
  if (listing.device != device_) return false;
  const auto newest = generations_.find(listing.agent);
  if (newest == generations_.end() || newest->second != listing.generation) return false;
  if (result.ok()) {
    lists_[listing.agent] = std::move(result).value();
  } else {
    lists_[listing.agent] = ModelListFailed{result.error().full()};
  }
  changed.notify();
  return true;
}

std::string ModelPicker::agent_name(const std::string& agent) const {
  const auto entry = std::find_if(agents_.begin(), agents_.end(), [&](const PickerAgent& a) { return a.id == agent; });
  if (entry != agents_.end() && !entry->name.empty()) return entry->name;
  return core::agent_display_label(agent);
}

VisibleRows ModelPicker::visible_entries() const {
  VisibleRows out;
  // A search of white space alone counts as none. Any other text takes precedence over the shown
  // agent and the favorites.
  const std::string query = base::unicode_lower(base::trim_unicode_space(search_));
  if (!query.empty()) {
    for (const PickerAgent& a : agents_) {
      const std::string agent_label = base::unicode_lower(agent_name(a.id));
      for (const zorbel::ModelInfo& m : cached_models(a.id)) {
        ModelRow row{a.id, m};
        // A match on the agent's name brings in all its loaded models.
        const bool match = base::unicode_lower(row_display_name(row)).find(query) != std::string::npos ||
                           base::unicode_lower(m.id).find(query) != std::string::npos ||
                           agent_label.find(query) != std::string::npos;
        if (match) out.rows.push_back(std::move(row));
      }
    }
    return out;
  }
  if (!shown_) {
    for (const core::Favorite& f : favorites_) {
      const auto& models = cached_models(f.first);
      const auto found = std::find_if(models.begin(), models.end(),
                                      [&](const zorbel::ModelInfo& m) { return m.id == f.second; });
      ModelRow row;
      row.agent = f.first;
      if (found != models.end()) {
        row.model = *found;
      } else {
        // A favorite whose model is not loaded or no longer listed still gets a row, named by its
        // id. Such a row has no efforts.
        row.model.id = f.second;
        row.model.name = f.second;
      }
      out.rows.push_back(std::move(row));
    }
    return out;
  }
  const auto& models = cached_models(*shown_);
  const size_t shown = expanded_ ? models.size() : std::min(models.size(), kCollapsedRows);
  for (size_t i = 0; i < shown; ++i) out.rows.push_back(ModelRow{*shown_, models[i]});
  // Set only for a single agent's list; it is 0 once expanded or when everything fits.
  out.hidden = models.size() - shown;
  return out;
}

bool ModelPicker::is_selected(const ModelRow& row) const {
  if (row.agent != agent_) return false;
  // With no model chosen, the agent's default counts as selected, told by its flag or by the id
  // "default". Several rows may qualify, and set_selection highlights the first.
  if (!model_) return row.model.is_default || row.model.id == "default";
  return row.model.id == *model_;
}

std::optional<ModelRow> ModelPicker::highlighted_row() const {
  VisibleRows visible = visible_entries();
  // Happens with no rows at all, or when the list has become shorter than the highlight.
  if (highlight_ >= visible.rows.size()) return std::nullopt;
  return std::move(visible.rows[highlight_]);
}

std::vector<std::optional<std::string>> ModelPicker::effort_options() const {
  std::vector<std::optional<std::string>> out;
  const std::optional<ModelRow> row = highlighted_row();
  if (!row || row->model.efforts.empty()) return out;
  // The empty option stands for Auto and comes first: efforts "low" and "high" give three options.
  out.emplace_back(std::nullopt);
  for (const std::string& e : row->model.efforts) out.emplace_back(e);
  return out;
}

bool ModelPicker::effort_marked(const std::optional<std::string>& option) const {
  const std::optional<ModelRow> row = highlighted_row();
  // effort_ belongs to the selection, so on another highlighted row no option is marked.
  if (!row || !is_selected(*row)) return false;
  return option == effort_;
}

void ModelPicker::emit_pick(const ModelRow& row) {
  ModelPicked pick;
  pick.agent = row.agent;
  pick.model = row.model.id;
  // A model without efforts leaves nothing more to choose; otherwise the picker stays open for
  // pick_effort.
  pick.close = row.model.efforts.empty();
  events.notify(ModelPickerEvent(std::move(pick)));
}

void ModelPicker::pick_index(size_t n) {
  const VisibleRows visible = visible_entries();
  if (n >= visible.rows.size()) return;
  highlight_ = n;
  // Holds the highlight against hover, so the effort options stay those of the picked model while
  // the pointer moves over other rows.
  picked_ = true;
  emit_pick(visible.rows[n]);
  changed.notify();
}

void ModelPicker::hover(size_t n) {
  if (picked_ || n == highlight_) return;
  highlight_ = n;
  changed.notify();
}

void ModelPicker::expand() {
  if (expanded_) return;
  expanded_ = true;
  changed.notify();
}

// Sends the model along with the effort, since the highlighted row need not be the selected one.
void ModelPicker::pick_effort(const std::optional<std::string>& option) {
  const std::optional<ModelRow> row = highlighted_row();
  if (!row) return;
  ModelPicked pick;
  pick.agent = row->agent;
  pick.model = row->model.id;
  pick.effort_change = option ? EffortChange::Set : EffortChange::Auto;
  pick.effort = option.value_or(std::string());
  pick.close = true;
  events.notify(ModelPickerEvent(std::move(pick)));
}

void ModelPicker::toggle_favorite(size_t n) {
  const VisibleRows visible = visible_entries();
  if (n >= visible.rows.size()) return;
  events.notify(ModelPickerEvent(FavoriteToggled{visible.rows[n].agent, visible.rows[n].model.id}));
}

void ModelPicker::open_agent_settings() { events.notify(ModelPickerEvent(AgentSettingsWanted{device_})); }

void ModelPicker::open_terminal() { events.notify(ModelPickerEvent(TerminalWanted{device_, sign_in_command()})); }

bool ModelPicker::is_favorite(const std::string& agent, const std::string& model) const {
  return std::any_of(favorites_.begin(), favorites_.end(),
                     [&](const core::Favorite& f) { return f.first == agent && f.second == model; });
}

std::optional<std::string> ModelPicker::sign_in_command() const {
  if (!shown_) return std::nullopt;
  const ModelListState* state = list_state(*shown_);
  const auto* failed = state ? std::get_if<ModelListFailed>(state) : nullptr;
  // A command is offered only when the shown agent's listing failed with a message that looks like
  // a sign-in problem.
  if (!failed || !model_list_auth_failure(failed->message)) return std::nullopt;
  const auto entry = std::find_if(agents_.begin(), agents_.end(), [&](const PickerAgent& a) { return a.id == *shown_; });
  if (entry == agents_.end() || !entry->path) return std::nullopt;
  const std::string base = core::agent_base_name(entry->id);
  std::vector<std::string> args;
  // For these two the command gets a "login" argument; other agents are started by their path
  // alone.
  if (base == "kiro" || base == "codex") args.emplace_back("login");
  return terminal_command_line(device_, *entry->path, args, {});
}

}  // namespace mirvane::desktop
