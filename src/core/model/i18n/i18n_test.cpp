/*
 * Checks lookup, placeholder filling, language codes, locale detection and the generated tables
 * against fixed expectations. Languages are numbered 0 for English and 1 to 4 for zh-CN, zh-TW, ja
 * and ko, and 255 stands for no known language. The current language and the environment variables
 * are shared by the whole process, so a test that changes them has to put them back: Lang does it
 * for the language, and the environment test saves and restores its variables itself. The last
 * test skips the lookup functions and walks the raw tables.
 */
#include "core/model/i18n/i18n.h"

#include "core/model/i18n/tables.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

// Sets a language for one test and restores English afterwards.
class Lang {
 public:
  explicit Lang(std::uint8_t lang) { i18n_set_language(lang); }
  // Goes back to English, not to the language set before, so nested Lang objects would not restore
  // the outer one's choice.
  ~Lang() { i18n_set_language(kLangEnglish); }
};

TEST(I18n, TellingRowsShowTheWinningTranslation) {
  struct Row {
    const char* key;
    const char* tr[4];  // zh-CN, zh-TW, ja, ko
  };
  const Row rows[] = {
      {"Shared devices", {"共享设备", "共享裝置", "共有デバイス", "공유 기기"}},
      {"Copied", {"已复制", "已複製", "コピーしました", "복사됨"}},
      {"Done", {"完成", "完成", "完了", "완료"}},
      {"Next", {"下一页", "下一頁", "次へ", "다음"}},
      {"Update to v{version}",
       {"更新到 v{version}", "更新到 v{version}", "v{version} にアップデート",
        "v{version}(으)로 업데이트"}},
      {"Remove the SSH connection to {name}? Mirvane and its data stay on the server.",
       {"要移除到 {name} 的 SSH 连接吗？Mirvane 和数据会保留在服务器上。",
        "移除與 {name} 的 SSH 連線？Mirvane 和資料會保留在伺服器上。",
        "{name} への SSH 接続を解除しますか？Mirvane とそのデータはサーバーに残ります。",
        "{name}에 대한 SSH 연결을 제거할까요? Mirvane와 데이터는 서버에 남습니다."}},
      {"Allow once", {"仅允许本次", "僅允許這一次", "今回のみ許可", "이번만 허용"}},
      {"Waiting for your approval", {"正在等待你的批准", "正在等待你的核准", "あなたの承認を待っています", "승인을 기다리는 중"}},
      {"waiting for it to accept", {"正在等待对方接受", "正在等待對方接受", "相手の承諾を待っています", "수락을 기다리는 중"}},
      {"Queued", {"已排队", "已排入佇列", "キューに追加済み", "대기열에 추가됨"}},
      {"Waiting", {"等待中", "等待中", "待機中", "대기 중"}},
      {"Uninstall", {"卸载", "解除安裝", "アンインストール", "설치 제거"}},
      {"Remove", {"移除", "移除", "外す", "제거"}},
      {"Delete", {"删除", "刪除", "削除", "삭제"}},
  };
  for (const Row& r : rows) {
    for (std::uint8_t lang = 1; lang <= 4; ++lang) {
      // Lives for one pass of the loop, so English is set again before the next language is tried.
      Lang set(lang);
      // Language 0 is English and has no column, hence lang - 1: ja is 3 and is compared with
      // tr[2].
      EXPECT_EQ(i18n_translate(r.key), r.tr[lang - 1]) << r.key << " in " << int(lang);
    }
  }
}

TEST(I18n, LookupIsExactAndEnglishIsUntouched) {
  {
    Lang set(kLangEnglish);
    EXPECT_EQ(i18n_translate("Done"), "Done");
    EXPECT_EQ(i18n_current_language(), kLangEnglish);
  }
  Lang set(kLangSimplifiedChinese);
  EXPECT_EQ(i18n_translate("Done"), "完成");
  // A different case, an added full stop or a leading space is enough to miss, and a miss returns
  // the key unchanged.
  for (const char* miss : {"Done.", "done", " Done", "no such text in the tables", ""})
    EXPECT_EQ(i18n_translate(miss), miss);
  // The result of a miss borrows the argument itself.
  std::string text = "not a key";
  // Comparing the pointers shows that nothing was copied, so the result of a miss is valid only as
  // long as the argument.
  EXPECT_EQ(i18n_translate(text).data(), text.data());
  EXPECT_EQ(i18n_translate_owned("Done"), "完成");
}

TEST(I18n, StoredLanguageAboveKoreanActsAsKorean) {
  Lang set(200);
  EXPECT_EQ(i18n_current_language(), kLangKorean);
  EXPECT_EQ(i18n_translate("Done"), "완료");
}

TEST(I18n, FormatFillsNamedPlaceholders) {
  Lang set(kLangKorean);
  EXPECT_EQ(i18n_translate_fmt("Update to v{version}", {{"version", "1.2.0"}}),
            "v1.2.0(으)로 업데이트");
  // Overrides the Korean set above so that the rows below are formatted as written; the destructor
  // of `set` then sets English once more.
  i18n_set_language(kLangEnglish);
  struct Row {
    const char* text;
    std::vector<I18nArg> args;
    const char* want;
  };
  // The pairs are applied one after another, so their order matters. In "{a} {b}" the first pair
  // gives "{b} {b}" and the second turns both into "B B". In "{b} {a}" the b pair has already run
  // when a brings in a new "{b}", which therefore stays. Unknown names and broken braces are left
  // as they are.
  const Row rows[] = {
      {"{name} and {name}", {{"name", "x"}}, "x and x"},
      {"Hello {name}", {{"other", "x"}}, "Hello {name}"},
      {"{a} {b}", {{"a", "{b}"}, {"b", "B"}}, "B B"},  // a later pair fills a value again
      {"{b} {a}", {{"b", "B"}, {"a", "{b}"}}, "B {b}"},
      {"{ not} {} {n", {{"n", "N"}}, "{ not} {} {n"},
      {"no placeholders", {}, "no placeholders"},
      {"{n}{n}{n}", {{"n", "nn"}}, "nnnnnn"},
  };
  for (const Row& r : rows) EXPECT_EQ(i18n_translate_fmt(r.text, r.args), r.want) << r.text;
}

TEST(I18n, MatchesTranslationInAnyLanguage) {
  // The current language is English, yet Chinese and Japanese texts match below: the comparison
  // does not depend on the language in use.
  Lang set(kLangEnglish);
  EXPECT_TRUE(i18n_matches_translation(" 完成 ", "Done"));
  // U+3000 is the ideographic space, which has to be trimmed like an ASCII one.
  EXPECT_TRUE(i18n_matches_translation("\u3000完了", "Done"));
  EXPECT_TRUE(i18n_matches_translation("Done\n", "Done"));
  EXPECT_FALSE(i18n_matches_translation("done", "Done"));
  EXPECT_FALSE(i18n_matches_translation("已完成", "Done"));  // the earlier pair lost
  EXPECT_FALSE(i18n_matches_translation("完成", "Not a key"));
}

TEST(I18n, LanguageCodes) {
  struct Row {
    const char* text;
    std::uint8_t want;
  };
  // Codes match in any case but otherwise exactly: an underscore, a script name or a leading space
  // gives 255.
  const Row codes[] = {{"en", 0},       {"zh-CN", 1}, {"ZH-TW", 2}, {"zh-tw", 2}, {"ja", 3},
                       {"KO", 4},       {"zh_TW", 255}, {"zh-Hans", 255}, {" en", 255},
                       {"", 255},       {"fr", 255}};
  for (const Row& r : codes) EXPECT_EQ(i18n_parse_language_code(r.text), r.want) << r.text;
  EXPECT_EQ(i18n_language_from_setting(std::nullopt), 255);
  EXPECT_EQ(i18n_language_from_setting("ZH-TW"), 2);
  EXPECT_EQ(i18n_language_from_setting("zh_TW"), 255);
  // Round trip for each valid index. The optional is dereferenced directly, so a code must exist
  // for all of 0 to 4.
  for (std::uint8_t i = 0; i <= 4; ++i)
    EXPECT_EQ(i18n_parse_language_code(*i18n_language_code(i)), i);
  EXPECT_FALSE(i18n_language_code(5));
  EXPECT_FALSE(i18n_language_code(255));
}

TEST(I18n, DetectLanguageOfLocales) {
  struct Row {
    const char* locale;
    std::uint8_t want;
  };
  // Detection is looser than parsing a code: it takes underscores, trims spaces and ignores
  // regions it does not need. Hant, TW, HK and MO lead to Traditional Chinese, other zh locales to
  // Simplified. "english" fails because the language part must match as a whole.
  const Row rows[] = {
      {"zh-Hant-TW", 2}, {"zh_TW", 2},   {"zh-HK", 2},   {"zh-MO", 2},  {"zh-hant", 2},
      {"zh", 1},         {"zh-CN", 1},   {"zh-SG", 1},   {"zh-Hans-CN", 1}, {"ja-JP", 3},
      {"ja", 3},         {"ko_KR", 4},   {"en-GB", 0},   {"en_US", 0},  {"fr-FR", 255},
      {"", 255},         {"  ", 255},    {" ja-JP ", 3}, {"english", 255}};
  for (const Row& r : rows) EXPECT_EQ(i18n_detect_language(r.locale), r.want) << r.locale;

  using L = std::vector<std::string>;
  // The first locale with a known language wins: fr-FR is passed over for ja-JP, while en-GB in
  // the next line ends the search before zh-CN. With no match the result is English, not 255.
  EXPECT_EQ(i18n_language_of_locales(L{"fr-FR", "ja-JP"}), kLangJapanese);
  EXPECT_EQ(i18n_language_of_locales(L{"en-GB", "zh-CN"}), kLangEnglish);
  EXPECT_EQ(i18n_language_of_locales(L{"de", "fr"}), kLangEnglish);
  EXPECT_EQ(i18n_language_of_locales(L{}), kLangEnglish);
}

TEST(I18n, OsLocalesFromTheEnvironment) {
  struct Row {
    std::map<std::string, std::string> env;
    std::vector<std::string> want;
  };
  // Entries come in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. LANGUAGE is split at colons,
  // the encoding after the dot is cut off, and empty entries, C and POSIX are dropped.
  const Row rows[] = {
      {{}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "POSIX"}, {"LC_ALL", "C"}}, {}},
      {{{"LANG", "ja_JP.UTF-8"}}, {"ja_JP"}},
      {{{"LANGUAGE", "fr:zh_TW::C"}, {"LC_ALL", "ko_KR.UTF-8"}, {"LC_MESSAGES", "en_US"},
        {"LANG", "de_DE.UTF-8"}},
       {"fr", "zh_TW", "ko_KR", "en_US", "de_DE"}},
      {{{"LANG", "\xff\xfe"}}, {}},  // not valid Unicode text
  };
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // The optional keeps an unset variable apart from one with a value, so that the former is unset
  // again at the end.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : names) saved[n] = platform::get_env(n);
  for (const Row& r : rows) {
    // Clears all four first, so neither the real environment nor the previous row leaks into this
    // one.
    for (const char* n : names) platform::unset_env(n);
    for (const auto& [k, v] : r.env) platform::set_env(k.c_str(), v);
    // Must not become an ASSERT: that would leave the test before the saved variables are
    // restored.
    EXPECT_EQ(i18n_os_locales(), r.want);
  }
  for (const auto& [k, v] : saved) {
    if (v) platform::set_env(k.c_str(), *v);
    else platform::unset_env(k.c_str());
  }
}

// The table rules: placeholders are kept (also checked when the tables are
// generated) and every language translates the same keys.
TEST(I18n, TablesKeepTheirStructure) {
  // Being sets, these compare which keys a language has; a key that occurs twice in a table counts
  // once.
  std::set<std::string> keys[4];
  for (int l = 0; l < i18n_data::kTranslatedLanguages; ++l) {
    for (const auto& array : i18n_data::kTables[l].arrays) {
      for (size_t i = 0; i < array.count; ++i) {
        const auto& p = array.pairs[i];
        // Built from pointer and length, so the check does not rely on a terminating zero.
        std::string en(p.en, p.en_len), tr(p.tr, p.tr_len);
        EXPECT_FALSE(tr.empty()) << en;
        keys[l].insert(en);
      }
    }
  }
  // Comparing the first language with each of the others is enough to show that all four are
  // equal.
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_EQ(keys[0], keys[2]);
  EXPECT_EQ(keys[0], keys[3]);
}

}  // namespace
}  // namespace mirvane::core
