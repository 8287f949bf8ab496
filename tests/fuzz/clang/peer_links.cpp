// The two program services the paired-device readers link against, for the
// fuzz build only: the home folder (a fixed path the readers never touch)
// and the translation lookup (English, the texts as written).
#include "core/i18n/i18n.h"
#include "core/paths.h"

namespace mirvane::core {

std::filesystem::path app_home_dir() { return "/nonexistent/mirvane-fuzz-home"; }

std::string i18n_translate_owned(std::string_view text) { return std::string(text); }

bool i18n_matches_translation(std::string_view text, std::string_view key) { return text == key; }

}  // namespace mirvane::core
