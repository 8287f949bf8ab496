/*
 * Collects the choices that make up a bot's profile and gives them back as text for the dialog or
 * as the profile to send. bot_dialog_opening reads the bot, device, agent list and defaults out of
 * the mirrored state, in the form the constructor and set_agents take. Picks then change the
 * fields, and the const methods work out label, chip, picker target and profile from them on each
 * call. An empty agent_ means none is chosen yet; a null shape_ means no mascot shape is chosen
 * and a kept avatar text still stands. No agent is offered until set_agents has brought a list.
 */
#include "desktop/bots/bot_dialog_model.h"

#include "base/utf8.h"
#include "core/links/agent_calls/device_agents.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/composer/model_names.h"
#include "desktop/mirror/mirror_state.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

// The index relies on the order of the picker colours. The model stores the address of this entry,
// not a copy.
const core::MascotColor& teal() { return *core::mascot_picker_colors()[7]; }

}  // namespace

std::string first_scalars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    char32_t c = 0;
    // A step of at least one byte keeps the loop moving if the decoder reports no length. For the
    // bytes C3 A9 61 and n = 1, i ends at 2, so both bytes of the first character stay.
    i += std::max<size_t>(1, base::utf8_decode_at(text, i, c));
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

BotDialogModel::BotDialogModel(const std::optional<core::Bot>& bot, std::optional<std::string> device,
                               BotDialogDefaults defaults, uint64_t now)
    : device_(std::move(device)), defaults_(std::move(defaults)) {
  if (bot) {
    bot_id_ = bot->id;
    initial_name_ = bot->name;
    description_ = bot->description;
    agent_ = bot->agent;
    model_ = bot->model;
    effort_ = bot->effort;
    if (auto mascot = core::parse_mascot_avatar(bot->avatar)) {
      shape_ = mascot->first;
      color_ = mascot->second;
    } else {
      // Text that is no mascot leaves shape_ null, so avatar() returns it unchanged; this colour
      // takes effect once a shape is picked.
      color_ = &teal();
      kept_avatar_ = bot->avatar;
    }
  } else {
    const auto [shape, color] = core::mascot_for_seed(now);
    shape_ = shape;
    color_ = color;
  }
}

void BotDialogModel::set_agents(const BotDialogAgents& agents) {
  agents_.clear();
  notice_.reset();
  if (const auto* list = std::get_if<std::vector<zorbel::AgentInfo>>(&agents)) agents_ = *list;
  else if (const auto* error = std::get_if<std::string>(&agents)) notice_ = *error;
  else notice_ = core::i18n_translate_owned("Detecting agents\u2026");
  // A chosen agent outlasts a new list, even one that lacks it, so later detection does not undo a
  // pick. With an empty list the default waits for the next call.
  if (!agent_.empty() || agents_.empty()) return;
  const auto wanted = std::find_if(agents_.begin(), agents_.end(),
                                   [&](const zorbel::AgentInfo& a) { return defaults_.agent && a.id == *defaults_.agent; });
  // The default model and effort belong to the default agent and are taken only with it: defaults
  // gemini, pro, low against a list of claude and codex give claude with neither.
  if (wanted != agents_.end()) {
    agent_ = wanted->id;
    model_ = defaults_.model;
    effort_ = defaults_.effort;
  } else {
    agent_ = agents_.front().id;
  }
}

void BotDialogModel::pick(const std::string& agent, std::optional<std::string> model, EffortChange change,
                          std::string effort) {
  // Compared before agent_ is overwritten, and cleared before the effort change below, so a Set
  // that comes with another agent still holds.
  if (agent != agent_) effort_.reset();
  agent_ = agent;
  if (model && (model->empty() || *model == "default")) model.reset();
  model_ = std::move(model);
  if (change == EffortChange::Auto) effort_.reset();
  if (change == EffortChange::Set) effort_ = std::move(effort);
}

void BotDialogModel::pick_shape(const core::MascotAnimal& shape) {
  shape_ = &shape;
  kept_avatar_.reset();
}

void BotDialogModel::pick_color(const core::MascotColor& color) {
  color_ = &color;
  // A kept avatar has no shape to colour, so the first colour pick turns it into the first picker
  // animal.
  if (!shape_) {
    shape_ = core::mascot_picker_animals().front();
    kept_avatar_.reset();
  }
}

std::string BotDialogModel::submitted_name(std::string_view typed) {
  // Trimming first keeps leading spaces from using up the 40 characters.
  return first_scalars(base::trim_unicode_space(typed), 40);
}

std::string BotDialogModel::avatar() const {
  if (shape_) return core::mascot_avatar_id(shape_->name, color_->name);
  if (kept_avatar_) return *kept_avatar_;
  return core::mascot_avatar_id("bird", color_->name);
}

std::optional<core::BotProfile> BotDialogModel::submit(std::string_view typed_name) const {
  std::string name = submitted_name(typed_name);
  if (name.empty()) return std::nullopt;
  core::BotProfile p;
  p.name = std::move(name);
  p.avatar = avatar();
  p.description = description_;
  // With no agent chosen the field stays unset instead of carrying an empty id.
  if (!agent_.empty()) p.agent = agent_;
  p.model = model_;
  p.effort = effort_;
  return p;
}

std::string BotDialogModel::agent_notice() const {
  return notice_ ? *notice_ : core::i18n_translate_owned("No agent enabled");
}

namespace {

// The chosen model's entry: the named one, else the default, else the first.
const zorbel::ModelInfo* chosen_entry(const std::vector<zorbel::ModelInfo>& models,
                                      const std::optional<std::string>& model) {
  if (models.empty()) return nullptr;
  // A named model that the list lacks gives null, not the default entry, so that agent_label can
  // still show its id. A non-null result points into `models` and lives no longer than that list.
  if (model) {
    auto it = std::find_if(models.begin(), models.end(), [&](const zorbel::ModelInfo& m) { return m.id == *model; });
    return it != models.end() ? &*it : nullptr;
  }
  auto it = std::find_if(models.begin(), models.end(), [](const zorbel::ModelInfo& m) { return m.is_default; });
  return it != models.end() ? &*it : &models.front();
}

}  // namespace

std::string BotDialogModel::agent_label(const std::vector<zorbel::ModelInfo>& models) const {
  const auto entry =
      std::find_if(agents_.begin(), agents_.end(), [&](const zorbel::AgentInfo& a) { return a.id == agent_; });
  const std::string label = entry != agents_.end() ? entry->name : core::agent_display_label(agent_);
  // An agent that is chosen but not offered gets this text in place of its model; the check for an
  // empty id keeps it off when none is chosen.
  if (!agent_.empty() && entry == agents_.end())
    return label + " \u00b7 " + core::i18n_translate_owned("Not installed");
  std::string model;
  // Null covers both an empty model list and an id missing from it: the raw id is shown, or
  // "Default" when no model is chosen.
  if (const zorbel::ModelInfo* m = chosen_entry(models, model_))
    model = model_display_name(agent_, m->name, m->id, m->description);
  else
    model = model_ ? *model_ : core::i18n_translate_owned("Default");
  return agent_model_label(label, model);
}

std::optional<std::string> BotDialogModel::effort_chip(const std::vector<zorbel::ModelInfo>& models) const {
  const bool offered =
      std::any_of(agents_.begin(), agents_.end(), [&](const zorbel::AgentInfo& a) { return a.id == agent_; });
  const zorbel::ModelInfo* m = offered ? chosen_entry(models, model_) : nullptr;
  if (!m || m->efforts.empty()) return std::nullopt;
  return effort_label(effort_);
}

std::optional<BotDialogModel::PickerTarget> BotDialogModel::picker_target() const {
  if (agents_.empty()) return std::nullopt;
  const bool listed =
      std::any_of(agents_.begin(), agents_.end(), [&](const zorbel::AgentInfo& a) { return a.id == agent_; });
  // An agent outside the list falls through to the first offered one, without the model and
  // effort, which were chosen for the other agent.
  if (listed) return PickerTarget{agent_, model_, effort_};
  return PickerTarget{agents_.front().id, std::nullopt, std::nullopt};
}

BotDialogAgents bot_dialog_agents(const MirrorState& state, const std::optional<std::string>& device,
                                  const std::optional<std::string>& current) {
  const auto found = state.agents.find(device);
  // A missing entry means detection is still open; an entry with an empty list is a finished
  // answer and comes back as an empty list.
  if (found == state.agents.end()) return BotAgentsDetecting{};
  if (const auto* error = std::get_if<std::string>(&found->second)) return *error;
  const auto& enabled = core::enabled_agents_for_device(state.store.prefs, device);
  std::vector<zorbel::AgentInfo> out;
  // An unavailable agent is dropped even when it is enabled or current. The device's order is
  // kept, and set_agents falls back on the first entry.
  for (const auto& a : std::get<std::vector<zorbel::AgentInfo>>(found->second))
    if (a.available &&
        (std::find(enabled.begin(), enabled.end(), a.id) != enabled.end() || (current && a.id == *current)))
      out.push_back(a);
  return out;
}

std::optional<BotDialogOpening> bot_dialog_opening(const MirrorState& state,
                                                   const std::optional<std::string>& bot_id,
                                                   const std::optional<std::string>& workspace,
                                                   const std::optional<std::string>& composer_device,
                                                   const BotDialogDefaults& composer) {
  BotDialogOpening o;
  if (bot_id) {
    std::optional<core::Bot> bot = mirror_find_bot(state, *bot_id);
    if (!bot || bot->cloud) return std::nullopt;
    // The dialog shows the agent the bot's chat runs.
    for (const auto& t : state.store.threads)
      if (t.bot == bot->id && !t.member_of && t.machine == bot->device) {
        // The three fields move together, so a chat without a model also clears the bot's own; a
        // chat without an agent leaves all three alone. `bot` is a local copy, so the mirrored
        // state does not change.
        if (!t.agent.empty()) {
          bot->agent = t.agent;
          bot->model = t.model;
          bot->effort = t.effort;
        }
        // The first matching thread decides, even when it names no agent.
        break;
      }
    // Read before the move on the next line empties `bot`.
    o.device = bot->device;
    o.bot = std::move(bot);
  } else if (workspace) {
    for (const auto& w : state.store.workspaces)
      if (w.id == *workspace) o.device = w.device;
  }
  std::optional<std::string> current;
  if (o.bot && !o.bot->agent.empty()) current = o.bot->agent;
  o.agents = bot_dialog_agents(state, o.device, current);
  // Two unset devices compare equal, so a bot without a device takes the composer's values when
  // the composer targets none either.
  if (o.device == composer_device) {
    o.defaults = composer;
  } else {
    const auto& prefs = state.store.prefs;
    o.defaults = BotDialogDefaults{prefs.agent, prefs.model, prefs.effort};
  }
  return o;
}

}  // namespace mirvane::desktop
