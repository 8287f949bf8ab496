// The answer a filled form card sends back to its thread as the user's next
// message.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <map>
#include <optional>
#include <string>

namespace mirvane::core {

// "- {label} ({name}): {value}" per filled field, under "{title}:" when the
// form has a title. Nothing when a required field is empty or no field has a
// value. `texts` holds the entered texts, `toggles` the toggle states, both
// by field name; a field missing from them reads its default.
std::optional<std::string> form_answer_text(const FormCardData& form,
                                            const std::map<std::string, std::string>& texts,
                                            const std::map<std::string, bool>& toggles);

}  // namespace mirvane::core
