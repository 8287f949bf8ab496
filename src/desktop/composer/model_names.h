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

}  // namespace mirvane::desktop
