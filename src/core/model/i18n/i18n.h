// Translation lookup. Every user-visible text is written in English in the
// code and passed through here before it is shown; the English text itself
// is the key. Besides English (0) there are Simplified Chinese (1),
// Traditional Chinese (2), Japanese (3) and Korean (4); 255 means "follow
// the system language".
//
// Thread-safety: every function may be called from any thread. After the
// one-time build of the maps (on first need), a lookup takes no lock and
// allocates nothing. The current language is one word, read and written
// without a lock: a reader sees the old or the new language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

inline constexpr std::uint8_t kLangEnglish = 0;
inline constexpr std::uint8_t kLangSimplifiedChinese = 1;
inline constexpr std::uint8_t kLangTraditionalChinese = 2;
inline constexpr std::uint8_t kLangJapanese = 3;
inline constexpr std::uint8_t kLangKorean = 4;
inline constexpr std::uint8_t kLangFollowSystem = 255;

// The current language's translation of `text`, or `text` itself. The
// result borrows from the tables or from `text`.
std::string_view i18n_translate(std::string_view text);
std::string i18n_translate_owned(std::string_view text);

using I18nArg = std::pair<std::string_view, std::string_view>;
// Translates `text`, then for each (name, value) in order replaces every
// "{name}" by value, left to right.
std::string i18n_translate_fmt(std::string_view text, std::initializer_list<I18nArg> args);
std::string i18n_translate_fmt(std::string_view text, const std::vector<I18nArg>& args);

// Whether `text` (trimmed of Unicode white space) is `key` or one of its
// translations in any language, whatever the current language.
bool i18n_matches_translation(std::string_view text, std::string_view key);

// The key whose text in `language` (0 to 4) is exactly `shown`: for
// English `shown` itself when some table has it as a key. None when no key
// reads so. When several keys read the same, one of them.
std::optional<std::string_view> i18n_key_of(std::string_view shown, std::uint8_t language);

// Sets the current language; 255 stores the system language. Returns the
// index stored.
std::uint8_t i18n_set_language(std::uint8_t index);
// The current language, 0 to 4.
std::uint8_t i18n_current_language();
// The system language, 0 to 4, computed once per process.
std::uint8_t i18n_system_language();
// The system language of a list of locale names: the first one that
// i18n_detect_language knows, else English.
std::uint8_t i18n_language_of_locales(const std::vector<std::string>& locales);

// The index of the stored `language` setting; 255 when absent or unknown.
std::uint8_t i18n_language_from_setting(std::optional<std::string_view> setting);
// "en", "zh-CN", "zh-TW", "ja", "ko" in any ASCII case; else 255.
std::uint8_t i18n_parse_language_code(std::string_view code);
// The code of an index 0-4; none for any other.
std::optional<std::string_view> i18n_language_code(std::uint8_t index);
// The language of one locale name (ja-JP, zh_Hant_TW, ...); 255 when none.
std::uint8_t i18n_detect_language(std::string_view locale);
// The user's locale names in order of preference (base::preferred_locales
// of the process environment): the entries of LANGUAGE, then LC_ALL,
// LC_MESSAGES and LANG, each cut at its first '.' or '@', leaving out empty
// ones, "C" and "POSIX".
std::vector<std::string> i18n_os_locales();

}  // namespace mirvane::core
