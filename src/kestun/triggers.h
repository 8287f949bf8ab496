// Trigger matching: whether a participant's keywords or patterns call it
// into a message.
#pragma once

#include "kestun/model.h"

#include <string_view>

namespace kestun {

// False when both lists are empty. Otherwise true when a keyword (trimmed,
// not empty, lower-cased) is a substring of the lower-cased text, or a
// pattern (not blank, compiled as written) matches anywhere in the text
// itself; patterns match case-sensitively unless they ask otherwise. A
// pattern that does not compile is skipped with a diagnostic line. Patterns
// come from users and agents: they run on RE2, in time linear in the text.
bool triggers_match(const Triggers& triggers, std::string_view text);

}  // namespace kestun
