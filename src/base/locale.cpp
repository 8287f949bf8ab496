/*
 * Turns locale variables into an ordered list of names, and names into languages.
 * preferred_locales asks the caller's env function for each variable and sends the entries through
 * add_locale, which trims and filters them. locale_language then folds a name to one spelling and
 * matches its subtags, and first_locale_language applies it along the list.
 */
#include "base/locale.h"

#include "base/utf8.h"

namespace mirvane::base {
namespace {

// Handles ASCII letters only, so the result does not depend on the process's C locale, as
// tolower's would.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void add_locale(std::vector<std::string>& out, std::string_view value) {
  // Cutting comes before the test below, so "C.UTF-8" becomes "C" and is dropped too.
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return;
  out.emplace_back(value);
}

}  // namespace

std::vector<std::string> preferred_locales(const LocaleEnv& env) {
  std::vector<std::string> out;
  // LANGUAGE is the user's ordered list of preferred languages.
  if (auto list = env("LANGUAGE"); list && is_valid_utf8(*list)) {
    std::string_view rest = *list;
    while (true) {
      const size_t colon = rest.find(':');
      add_locale(out, rest.substr(0, colon));
      // Checked after the entry is added, so that the last one, with no colon behind it, is kept.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name); value && is_valid_utf8(*value)) add_locale(out, *value);
  }
  return out;
}

std::optional<LocaleLanguage> locale_language(std::string_view locale) {
  const std::string_view trimmed = trim_unicode_space(locale);
  if (trimmed.empty()) return std::nullopt;
  std::string s(trimmed);
  for (char& c : s) c = c == '_' ? '-' : lower(c);
  // The subtags after the primary one: "zh-hant-tw" gives "-hant-tw-".
  const size_t dash = s.find('-');
  const std::string primary = s.substr(0, dash);
  // Hyphens on both ends let a subtag match only as a whole: "zh-twx" gives "-twx-", which does
  // not contain "-tw-".
  const std::string rest = dash == std::string::npos ? "-" : s.substr(dash) + "-";
  if (primary == "zh") {
    // A script subtag decides before a region: zh-Hans-TW is Simplified.
    if (rest.find("-hans-") != std::string::npos) return LocaleLanguage::simplified_chinese;
    for (std::string_view mark : {"-hant-", "-tw-", "-hk-", "-mo-"})
      if (rest.find(mark) != std::string::npos) return LocaleLanguage::traditional_chinese;
    return LocaleLanguage::simplified_chinese;
  }
  if (primary == "en") return LocaleLanguage::english;
  if (primary == "ja") return LocaleLanguage::japanese;
  if (primary == "ko") return LocaleLanguage::korean;
  return std::nullopt;
}

std::optional<LocaleLanguage> first_locale_language(const std::vector<std::string>& locales) {
  // A name without a known language, such as fr, is passed over and does not end the search.
  for (const auto& locale : locales)
    if (auto lang = locale_language(locale)) return lang;
  return std::nullopt;
}

}  // namespace mirvane::base
