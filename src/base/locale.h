// The user's interface language as the locale environment names it. One
// reading for every program (mirvane, jovix): the locale names in order of
// preference, and the language each names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::base {

// The languages a program may speak, in the order of the translation
// tables' language indices.
enum class LocaleLanguage : std::uint8_t { english, simplified_chinese, traditional_chinese, japanese, korean };

using LocaleEnv = std::function<std::optional<std::string>(std::string_view name)>;

// The locale names in order of preference: the ':'-separated entries of
// LANGUAGE, then LC_ALL, LC_MESSAGES and LANG; each cut at its first '.'
// (the codeset) and '@' (the modifier), leaving out empty ones, "C",
// "POSIX" and values that are not valid UTF-8.
std::vector<std::string> preferred_locales(const LocaleEnv& env);

// The language of one locale name, in any case, '-' or '_' separated:
// zh-Hant, zh-TW, zh-HK and zh-MO are Traditional Chinese unless a Hans
// script says otherwise (zh-Hans-TW), every other zh Simplified; en, ja, ko
// by their primary tag. None for any other.
std::optional<LocaleLanguage> locale_language(std::string_view locale);

// The language of the first name in `locales` that locale_language knows.
std::optional<LocaleLanguage> first_locale_language(const std::vector<std::string>& locales);

}  // namespace mirvane::base
