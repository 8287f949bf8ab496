// The composer's agent choice as the pickers read and write it: the label
// and effort text of the "agent-picker" button, the agents the model
// picker offers, and what a pick or a star changes: the shown thread's
// agent, model and effort, or for a new chat the defaults in the
// preferences; the favourites in the preferences.
#pragma once

#include "desktop/composer/model_picker.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The efforts of `model` in the agent's cached list (its default model,
// else its first, without one); empty when the list has no such model.
std::vector<std::string> model_efforts(const ModelPicker& picker, const std::string& agent,
                                       const std::optional<std::string>& model);

// The chosen model's display name, or its id when the agent's cached list
// does not hold it; with no model chosen, the agent's default (current)
// model's name, else its first model's, else the agent's name while it
// lists no model.
std::string resolve_model_label(const ModelPicker& picker, const std::string& agent,
                                const std::optional<std::string>& model);

// The enabled agents of `device` that the mirror lists, in its order.
std::vector<PickerAgent> picker_agents(const MirrorState& state, const std::optional<std::string>& device);

// Applies a pick: to the thread when it is given and the state holds it,
// else to the new-chat defaults. An unchanged effort stays, also with
// another model. False when nothing changed.
bool apply_model_pick(MirrorState& state, std::optional<uint64_t> thread, const ModelPicked& pick);

// Stars or unstars the model; a new favourite goes last.
void toggle_favorite(core::Prefs& prefs, const std::string& agent, const std::string& model);

}  // namespace mirvane::desktop
