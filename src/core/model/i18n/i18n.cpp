/*
 * Looks English text up in hash maps built once from the translation tables, and falls back to the
 * English text itself on a miss. One atomic index picks the map; setting it resolves the
 * follow-system value first, so a lookup never has to. Formatting translates before it fills in
 * the arguments, so a key holds its placeholders in braces. A second set of maps, built separately
 * on first need, leads from shown text back to its key. The remaining functions turn settings,
 * codes and locale names into the index.
 */
#include "core/model/i18n/i18n.h"

#include "base/locale.h"
#include "base/utf8.h"
#include "core/model/i18n/tables.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <array>
#include <unordered_map>
#include <atomic>
#include <functional>
#include <memory>

namespace mirvane::core {
namespace {

// An open-addressing map from English text to translation; both sides
// borrow from the read-only tables. Built once, then only read.
class TranslationMap {
 public:
  explicit TranslationMap(const i18n_data::Table* table) {
    if (!table) return;
    size_t pairs = 0;
    for (const auto& a : table->arrays) pairs += a.count;
    // A power of two lets `mask_` stand in for a modulo, and twice the pair count keeps at least
    // half the slots free, so a probe always meets an unused slot and ends. 20 pairs give 64
    // slots.
    size_t cap = 16;
    while (cap < pairs * 2) cap <<= 1;
    slots_.resize(cap);
    mask_ = cap - 1;
    for (const auto& a : table->arrays) {
      for (size_t i = 0; i < a.count; ++i) {
        const auto& p = a.pairs[i];
        insert({p.en, p.en_len}, {p.tr, p.tr_len});
      }
    }
  }

  bool empty() const { return size_ == 0; }

  const std::string_view* find(std::string_view key) const {
    // A map built from a null table has no slots at all, so probing it would read out of range.
    if (size_ == 0) return nullptr;
    for (size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

 private:
  struct Slot {
    std::string_view key;
    std::string_view value;
    bool used = false;
  };

  static size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

  // A later pair of the same key replaces the earlier translation.
  void insert(std::string_view key, std::string_view value) {
    for (size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = {key, value, true};
        ++size_;
        return;
      }
      if (s.key == key) {
        s.value = value;
        return;
      }
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

using Maps = std::array<TranslationMap, 5>;

// Built on first need under the language runtime's one-time initialisation;
// later calls read it without a lock.
const Maps& maps() {
  // Index 0 is an empty map for English, so language n reads kTables[n - 1]. The array is never
  // freed, which keeps it usable while other statics are destroyed.
  static const auto& m = *new Maps{TranslationMap(nullptr), TranslationMap(&i18n_data::kTables[0]),
                                   TranslationMap(&i18n_data::kTables[1]),
                                   TranslationMap(&i18n_data::kTables[2]),
                                   TranslationMap(&i18n_data::kTables[3])};
  return m;
}

// Relaxed access is enough: the index publishes no other data, and the maps are guarded by their
// own one-time initialisation.
std::atomic<std::uint8_t> g_current{kLangEnglish};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position without moving on, and the loop would not end.
  if (from.empty()) return;
  std::string out;
  size_t pos = 0;
  bool changed = false;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    changed = true;
    out.append(s, pos, hit - pos);
    out.append(to);
    // Resumes after the match in the old text, so an inserted value that contains `from` is not
    // replaced again in this pass.
    pos = hit + from.size();
  }
  if (!changed) return;
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

template <typename Args>
std::string fill(std::string_view text, const Args& args) {
  std::string result(i18n_translate(text));
  // Doubled braces are literal in fmt, so the name "n" gives "{n}". Later arguments also act on
  // values that earlier ones inserted.
  for (const auto& [name, value] : args) replace_all(result, fmt::format("{{{}}}", name), value);
  return result;
}

}  // namespace

std::string_view i18n_translate(std::string_view text) {
  std::uint8_t lang = g_current.load(std::memory_order_relaxed);
  if (lang == kLangEnglish) return text;
  // The clamp keeps the array index in range for a stored value above 4, which reads the Korean
  // map.
  const TranslationMap& map = maps()[std::min<std::uint8_t>(lang, kLangKorean)];
  if (const std::string_view* hit = map.find(text)) return *hit;
  return text;
}

std::string i18n_translate_owned(std::string_view text) { return std::string(i18n_translate(text)); }

std::string i18n_translate_fmt(std::string_view text, std::initializer_list<I18nArg> args) {
  return fill(text, args);
}

std::string i18n_translate_fmt(std::string_view text, const std::vector<I18nArg>& args) {
  return fill(text, args);
}

bool i18n_matches_translation(std::string_view text, std::string_view key) {
  std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed == key) return true;
  const Maps& m = maps();
  // Starts at 1 because the English text is the key itself, compared above.
  for (std::uint8_t lang = kLangSimplifiedChinese; lang <= kLangKorean; ++lang) {
    if (const std::string_view* hit = m[lang].find(key); hit && *hit == trimmed) return true;
  }
  return false;
}

namespace {

using Reverse = std::unordered_map<std::string_view, std::string_view>;

// Each language's texts back to their keys (English: the keys).
std::array<Reverse, 5> reverse_tables() {
  std::array<Reverse, 5> r;
  for (int lang = 0; lang < i18n_data::kTranslatedLanguages; ++lang)
    for (const auto& a : i18n_data::kTables[lang].arrays)
      for (size_t i = 0; i < a.count; ++i) {
        const auto& p = a.pairs[i];
        const std::string_view en(p.en, p.en_len);
        // The tables repeat the same keys, and emplace keeps the first entry.
        r[0].emplace(en, en);
        // Assignment lets the last key win when several share one translation. Table 0 fills slot
        // 1, as in maps().
        r[lang + 1][std::string_view(p.tr, p.tr_len)] = en;
      }
  return r;
}

}  // namespace

std::optional<std::string_view> i18n_key_of(std::string_view shown, std::uint8_t language) {
  // Built once on first need, and never destroyed: windows may still ask
  // while the process ends.
  static const auto& reverse = *new std::array<Reverse, 5>(reverse_tables());
  if (language > kLangKorean) return std::nullopt;
  const Reverse& m = reverse[language];
  if (auto it = m.find(shown); it != m.end()) return it->second;
  return std::nullopt;
}

std::uint8_t i18n_set_language(std::uint8_t index) {
  // Only 255 is resolved here. Another index above 4 is stored and returned as given, and readers
  // clamp it: after 9, i18n_current_language() gives 4.
  std::uint8_t stored = index == kLangFollowSystem ? i18n_system_language() : index;
  g_current.store(stored, std::memory_order_relaxed);
  return stored;
}

std::uint8_t i18n_current_language() {
  return std::min<std::uint8_t>(g_current.load(std::memory_order_relaxed), kLangKorean);
}

std::uint8_t i18n_language_of_locales(const std::vector<std::string>& locales) {
  const auto lang = base::first_locale_language(locales);
  return lang ? static_cast<std::uint8_t>(*lang) : kLangEnglish;
}

std::uint8_t i18n_system_language() {
  // Computed once, so a later change to the locale environment has no effect in this process.
  static const std::uint8_t lang = i18n_language_of_locales(i18n_os_locales());
  return lang;
}

std::uint8_t i18n_language_from_setting(std::optional<std::string_view> setting) {
  if (!setting) return kLangFollowSystem;
  return i18n_parse_language_code(*setting);
}

std::uint8_t i18n_parse_language_code(std::string_view code) {
  // Lower case to suit the comparison, and in the order of the kLang constants, since the position
  // is the result: "ZH-TW" gives 2.
  static constexpr std::string_view kCodes[] = {"en", "zh-cn", "zh-tw", "ja", "ko"};
  for (std::uint8_t i = 0; i < 5; ++i)
    if (iequals(code, kCodes[i])) return i;
  return kLangFollowSystem;
}

std::optional<std::string_view> i18n_language_code(std::uint8_t index) {
  static constexpr std::string_view kCodes[] = {"en", "zh-CN", "zh-TW", "ja", "ko"};
  if (index > kLangKorean) return std::nullopt;
  return kCodes[index];
}

// The locale functions here cast LocaleLanguage straight to an index, so the two numberings must
// agree.
static_assert(static_cast<std::uint8_t>(base::LocaleLanguage::korean) == kLangKorean &&
              static_cast<std::uint8_t>(base::LocaleLanguage::traditional_chinese) == kLangTraditionalChinese);

std::uint8_t i18n_detect_language(std::string_view locale) {
  const auto lang = base::locale_language(locale);
  // An unknown name gives 255 here, whereas a list without a known name gives English.
  return lang ? static_cast<std::uint8_t>(*lang) : kLangFollowSystem;
}

std::vector<std::string> i18n_os_locales() {
  // The copy into a string supplies the terminating null that c_str() needs and a view does not
  // promise.
  return base::preferred_locales([](std::string_view name) { return platform::get_env(std::string(name).c_str()); });
}

}  // namespace mirvane::core
