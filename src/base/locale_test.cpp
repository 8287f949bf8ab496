/*
 * Drives the locale functions from two tables, one of single names and one of whole environments.
 * The second test puts a map-backed lookup in place of the real environment, so the outcome does
 * not depend on the machine it runs on. It checks the list of names first and then the language
 * picked from that same list.
 */
#include "base/locale.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::base {
namespace {

using L = LocaleLanguage;

TEST(Locale, LanguageOfALocaleName) {
  struct Row {
    const char* locale;
    std::optional<LocaleLanguage> want;
  };
  // Some rows are near misses: "zhx-TW" and "english" have primary tags that only begin like zh
  // and en, so they name no language. The spaces around " ja " are trimmed before matching.
  const Row rows[] = {
      {"zh_TW", L::traditional_chinese},     {"zh-TW", L::traditional_chinese},
      {"zh_HK", L::traditional_chinese},     {"zh-MO", L::traditional_chinese},
      {"zh-Hant", L::traditional_chinese},   {"zh_Hant_TW", L::traditional_chinese},
      {"ZH-hant-hk", L::traditional_chinese}, {"zh-Hans-TW", L::simplified_chinese},
      {"zh", L::simplified_chinese},         {"zh_CN", L::simplified_chinese},
      {"zh-Hans", L::simplified_chinese},    {"zh-SG", L::simplified_chinese},
      {"zh-twx", L::simplified_chinese},     {"ja_JP", L::japanese},
      {"ko-KR", L::korean},                  {"en_US", L::english},
      {" ja ", L::japanese},                 {"zhx-TW", std::nullopt},
      {"fr_FR", std::nullopt},               {"", std::nullopt},
      {"english", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(locale_language(r.locale), r.want) << r.locale;
}

TEST(Locale, PreferredLocalesInTheUsualOrder) {
  struct Row {
    std::map<std::string, std::string> env;
    std::vector<std::string> want;
    std::optional<LocaleLanguage> language;
  };
  // In the LANGUAGE row the empty entry, C and LANG's POSIX vanish; fr stays in the list but names
  // no known language, so zh_Hant decides ahead of ko_KR. In the last row LANG is not valid UTF-8
  // and adds nothing.
  const Row rows[] = {
      {{}, {}, std::nullopt},
      {{{"LANG", "zh_TW.UTF-8"}}, {"zh_TW"}, L::traditional_chinese},
      {{{"LANG", "zh_CN.UTF-8"}}, {"zh_CN"}, L::simplified_chinese},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "zh_HK.UTF-8"}}, {"zh_HK"}, L::traditional_chinese},
      {{{"LC_MESSAGES", "ja_JP.eucJP@euro"}, {"LANG", "zh_TW.UTF-8"}}, {"ja_JP", "zh_TW"}, L::japanese},
      {{{"LANGUAGE", "fr:zh_Hant::C"}, {"LC_ALL", "ko_KR.UTF-8"}, {"LC_MESSAGES", "en_US"}, {"LANG", "POSIX"}},
       {"fr", "zh_Hant", "ko_KR", "en_US"}, L::traditional_chinese},
      {{{"LANGUAGE", "de"}, {"LANG", "\xff\xfe"}}, {"de"}, std::nullopt},
  };
  for (const Row& r : rows) {
    const auto env = [&](std::string_view name) -> std::optional<std::string> {
      const auto it = r.env.find(std::string(name));
      // An unset variable is reported as nullopt, which preferred_locales skips.
      if (it == r.env.end()) return std::nullopt;
      return it->second;
    };
    const std::vector<std::string> got = preferred_locales(env);
    EXPECT_EQ(got, r.want);
    EXPECT_EQ(first_locale_language(got), r.language);
  }
}

}  // namespace
}  // namespace mirvane::base
