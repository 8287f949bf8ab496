// The user-facing texts of the link go through the program's translation
// lookup, which lives above this library: the service installs it once at
// start-up; until then (and in this library's own tests) texts stay English.
#pragma once

#include <string>
#include <string_view>

namespace wumbra {

using Translator = std::string (*)(std::string_view english);

// Installs the lookup; call before any link is opened.
void set_translator(Translator t);
// The text in the interface language (English without a lookup).
std::string translate(std::string_view english);

}  // namespace wumbra
