// The two program services the readers of the fuzz build link against:
// the home folder (a fixed path the readers never touch) and the
// translation lookup (English, the texts as written, places filled in).
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"

namespace mirvane::core {

std::filesystem::path app_home_dir() { return "/nonexistent/mirvane-fuzz-home"; }

std::string i18n_translate_owned(std::string_view text) { return std::string(text); }

bool i18n_matches_translation(std::string_view text, std::string_view key) { return text == key; }

std::string i18n_translate_fmt(std::string_view text, const std::vector<I18nArg>& args) {
  std::string out(text);
  for (const auto& [name, value] : args) {
    const std::string place = "{" + std::string(name) + "}";
    for (size_t at = out.find(place); at != std::string::npos; at = out.find(place, at + value.size()))
      out.replace(at, place.size(), value);
  }
  return out;
}

std::string i18n_translate_fmt(std::string_view text, std::initializer_list<I18nArg> args) {
  return i18n_translate_fmt(text, std::vector<I18nArg>(args));
}

}  // namespace mirvane::core
