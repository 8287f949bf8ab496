// The names the pickers show: a reasoning effort's label and a model's
// display name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// "Auto" for none; the six known efforts translated ("xhigh" is "Extra
// High"); the empty text as it is; any other value with its first
// character upper-cased (Unicode's full mapping), untranslated.
std::string effort_label(const std::optional<std::string>& effort);

// The model's name, else its id. For "claude", "Claude " and the head of
// the description (before " · ") when that head starts with a name
// without "("; otherwise trimmed of white space, then of trailing zero
// width spaces.
std::string model_display_name(std::string_view agent, std::string_view name, std::string_view id,
                               std::string_view description);

// An agent and its model as one label: the agent's name when the model is
// empty or the same name (ASCII case ignored); the model alone when it
// starts with the name and a space (ASCII case ignored); otherwise
// "name · model".
std::string agent_model_label(std::string_view agent, std::string_view model);

}  // namespace mirvane::desktop
