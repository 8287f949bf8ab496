// The bot dialog's state without Qt: a new bot's mascot drawn from the
// clock, an edited bot's own fields, the agent list of the bot's device,
// the agent button's label and the profile a submit sends. The dialog
// widget draws it and feeds clicks back.
#pragma once

#include "core/model/avatars/mascot.h"
#include "core/model/bots/bot_records.h"
#include "desktop/composer/model_picker.h"
#include "desktop/mirror/mirror_state.h"
#include "zorbel/agents/model_info.h"
#include "zorbel/protocol/agent_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::desktop {

// The agents offered for the bot's device: a list, the error the device's
// list holds, or none known yet.
struct BotAgentsDetecting {
  bool operator==(const BotAgentsDetecting&) const = default;
};
using BotDialogAgents = std::variant<std::vector<zorbel::AgentInfo>, std::string, BotAgentsDetecting>;

// Default agent, model and effort of a new bot.
struct BotDialogDefaults {
  std::optional<std::string> agent;
  std::optional<std::string> model;
  std::optional<std::string> effort;
};

// Cuts `text` after its first `n` Unicode scalar values.
std::string first_scalars(std::string_view text, size_t n);

class BotDialogModel {
 public:
  // `bot`: the bot to edit (already given its chat's agent), none for a
  // new bot; `now`: Unix seconds, which pick a new bot's mascot.
  BotDialogModel(const std::optional<core::Bot>& bot, std::optional<std::string> device, BotDialogDefaults defaults,
                 uint64_t now);

  void set_agents(const BotDialogAgents& agents);
  // A pick of the model picker: another agent clears the effort; the model
  // "default" or none is the agent's default; then the effort change.
  void pick(const std::string& agent, std::optional<std::string> model, EffortChange change = EffortChange::Leave,
            std::string effort = {});
  void pick_shape(const core::MascotAnimal& shape);
  void pick_color(const core::MascotColor& color);

  // The name as it is submitted: trimmed, at most 40 characters.
  static std::string submitted_name(std::string_view typed);
  // The profile a submit sends; none for an empty name.
  std::optional<core::BotProfile> submit(std::string_view typed_name) const;
  // The avatar text a submit sends.
  std::string avatar() const;
  // The agent button's text (translated parts joined); `models`: the
  // chosen agent's model list as the picker holds it (empty while loading).
  std::string agent_label(const std::vector<zorbel::ModelInfo>& models = {}) const;
  // The effort chip's text; none when the agent is not offered or its
  // chosen model lists no efforts.
  std::optional<std::string> effort_chip(const std::vector<zorbel::ModelInfo>& models) const;
  // What the picker shows on opening: the chosen agent with its model and
  // effort, or the first offered agent with neither; none while no agent
  // is offered (the picker stays closed).
  struct PickerTarget {
    std::string agent;
    std::optional<std::string> model;
    std::optional<std::string> effort;
  };
  std::optional<PickerTarget> picker_target() const;

  bool editing() const { return bot_id_.has_value(); }
  const std::optional<std::string>& bot_id() const { return bot_id_; }
  const std::optional<std::string>& device() const { return device_; }
  const std::string& initial_name() const { return initial_name_; }
  const std::string& agent() const { return agent_; }
  const std::optional<std::string>& model() const { return model_; }
  const std::optional<std::string>& effort() const { return effort_; }
  const std::vector<zorbel::AgentInfo>& agents() const { return agents_; }
  // The text shown instead of the agent button while no agent is offered.
  std::string agent_notice() const;
  bool notice_is_no_agent() const { return !notice_; }
  const core::MascotAnimal* shape() const { return shape_; }
  const core::MascotColor* color() const { return color_; }
  const std::optional<std::string>& kept_avatar() const { return kept_avatar_; }

 private:
  std::optional<std::string> bot_id_;
  std::optional<std::string> device_;
  std::string initial_name_;
  std::string description_;
  std::string agent_;
  std::optional<std::string> model_;
  std::optional<std::string> effort_;
  BotDialogDefaults defaults_;
  std::vector<zorbel::AgentInfo> agents_;
  std::optional<std::string> notice_;
  const core::MascotAnimal* shape_ = nullptr;
  const core::MascotColor* color_ = nullptr;
  std::optional<std::string> kept_avatar_;
};

// What the dialog is opened with, worked out from the mirrored state.
struct BotDialogOpening {
  std::optional<core::Bot> bot;
  std::optional<std::string> device;
  BotDialogAgents agents;
  BotDialogDefaults defaults;
};

// The agents for a device: none known yet, its error, or the available
// ones that are enabled there (or are `current`).
BotDialogAgents bot_dialog_agents(const MirrorState& state, const std::optional<std::string>& device,
                                  const std::optional<std::string>& current);

// Opening the dialog: for `bot_id` (none when it is unknown or a cloud
// bot) or for a new bot in `workspace`. `composer`: the device the composer
// targets and its agent, model and effort, which a new bot on that device
// takes; elsewhere the preferences'.
std::optional<BotDialogOpening> bot_dialog_opening(const MirrorState& state,
                                                   const std::optional<std::string>& bot_id,
                                                   const std::optional<std::string>& workspace,
                                                   const std::optional<std::string>& composer_device,
                                                   const BotDialogDefaults& composer);

}  // namespace mirvane::desktop
