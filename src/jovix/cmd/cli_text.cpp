/*
 * Shows command-line text in the process's language by looking it up whole: cli_text compares the
 * English string with the en column of one table and returns the Chinese column for the language,
 * or the English itself when no row matches. The language is worked out once and kept. cli_usage
 * and cli_refusal go through the same lookup, the latter after turning a refusal's code into its
 * English wording. A message has to be passed with its "{}" still unfilled, and a change to an
 * English text has to be made in the table as well.
 */
#include "jovix/cmd/cli_text.h"

#include "base/locale.h"

#include <array>
#include <utility>

namespace jovix::cmd {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// The command line's usage, shown by cli_usage().
constexpr std::string_view kUsage =
    "jovix \xE2\x80\x94 IM connector\n"
    "\n"
    "Usage:\n"
    "  jovix serve [--secret-file PATH]\n"
    "  jovix sidecar [--db PATH] [--secret-file PATH] [--addr 127.0.0.1:0]\n"
    "  jovix admin create EMAIL [--password-stdin]\n"
    "  jovix admin unlock EMAIL\n"
    "  jovix app create --owner EMAIL --name NAME [--webhook URL]\n"
    "  jovix app list\n"
    "  jovix version\n"
    "\n"
    "Environment: JOVIX_ADDR, JOVIX_DATABASE_URL, JOVIX_SECRET_KEY, JOVIX_PUBLIC_URL,\n"
    "JOVIX_WEBHOOK_ALLOW_PRIVATE, JOVIX_POD_ID, JOVIX_MAX_ACCOUNTS_PER_POD, JOVIX_TRUSTED_PROXIES,\n"
    "JOVIX_RUN_POLLERS, JOVIX_RUN_DELIVERY, JOVIX_MEDIA_TTL.\n"
    "See \"The IM gateway\" and \"Configuration\" in README.md.\n";

// English text and its Simplified and Traditional Chinese translations.
struct Text {
  // The en member is the lookup key, compared byte for byte, a closing newline included.
  std::string_view en, zh_cn, zh_tw;
};
// The wordings in kRefusals are repeated here as keys. If the two copies differ by one byte, that
// refusal is shown in English under a Chinese locale.
constexpr std::array kChinese = {
    Text{kUsage,
         "jovix \xE2\x80\x94 IM 连接服务\n"
         "\n"
         "用法：\n"
         "  jovix serve [--secret-file 路径]\n"
         "  jovix sidecar [--db 路径] [--secret-file 路径] [--addr 127.0.0.1:0]\n"
         "  jovix admin create 邮箱 [--password-stdin]\n"
         "  jovix admin unlock 邮箱\n"
         "  jovix app create --owner 邮箱 --name 名称 [--webhook 地址]\n"
         "  jovix app list\n"
         "  jovix version\n"
         "\n"
         "环境变量：JOVIX_ADDR、JOVIX_DATABASE_URL、JOVIX_SECRET_KEY、JOVIX_PUBLIC_URL、\n"
         "JOVIX_WEBHOOK_ALLOW_PRIVATE、JOVIX_POD_ID、JOVIX_MAX_ACCOUNTS_PER_POD、JOVIX_TRUSTED_PROXIES、\n"
         "JOVIX_RUN_POLLERS、JOVIX_RUN_DELIVERY、JOVIX_MEDIA_TTL。\n"
         "详见 README.md 的“The IM gateway”和“Configuration”两节。\n",
         "jovix \xE2\x80\x94 IM 連線服務\n"
         "\n"
         "用法：\n"
         "  jovix serve [--secret-file 路徑]\n"
         "  jovix sidecar [--db 路徑] [--secret-file 路徑] [--addr 127.0.0.1:0]\n"
         "  jovix admin create 電子郵件 [--password-stdin]\n"
         "  jovix admin unlock 電子郵件\n"
         "  jovix app create --owner 電子郵件 --name 名稱 [--webhook 網址]\n"
         "  jovix app list\n"
         "  jovix version\n"
         "\n"
         "環境變數：JOVIX_ADDR、JOVIX_DATABASE_URL、JOVIX_SECRET_KEY、JOVIX_PUBLIC_URL、\n"
         "JOVIX_WEBHOOK_ALLOW_PRIVATE、JOVIX_POD_ID、JOVIX_MAX_ACCOUNTS_PER_POD、JOVIX_TRUSTED_PROXIES、\n"
         "JOVIX_RUN_POLLERS、JOVIX_RUN_DELIVERY、JOVIX_MEDIA_TTL。\n"
         "詳見 README.md 的「The IM gateway」和「Configuration」兩節。\n"},
    Text{"administrator {} created \xE2\x80\x94 sign in at /admin\n",
         "已创建管理员 {} \xE2\x80\x94 请在 /admin 登录\n", "已建立管理員 {} \xE2\x80\x94 請在 /admin 登入\n"},
    Text{"administrator {}: password reset, sessions signed out\n",
         "管理员 {}：密码已重置，所有会话已退出\n", "管理員 {}：密碼已重設，所有工作階段已登出\n"},
    Text{"sign-in of {} unlocked\n", "已解除 {} 的登录锁定\n", "已解除 {} 的登入鎖定\n"},
    Text{"a secret key is required: give --secret-file or set JOVIX_SECRET_KEY",
         "需要加密密钥：请指定 --secret-file 或设置 JOVIX_SECRET_KEY",
         "需要加密金鑰：請指定 --secret-file 或設定 JOVIX_SECRET_KEY"},
    Text{"a secret key is required: set JOVIX_SECRET_KEY", "需要加密密钥：请设置 JOVIX_SECRET_KEY",
         "需要加密金鑰：請設定 JOVIX_SECRET_KEY"},
    Text{"Password (8+ characters): ", "密码（至少 8 个字符）：", "密碼（至少 8 個字元）："},
    Text{"Again: ", "再输入一次：", "再輸入一次："},
    Text{"passwords don't match", "两次输入的密码不一致", "兩次輸入的密碼不一致"},
    Text{"no terminal: pass --password-stdin and pipe the password",
         "没有终端：请使用 --password-stdin 并通过管道传入密码",
         "沒有終端機：請使用 --password-stdin 並透過管道傳入密碼"},
    Text{"Passwords must be 8\xE2\x80\x93" "256 characters.", "密码需为 8\xE2\x80\x93" "256 个字符。",
         "密碼需為 8\xE2\x80\x93" "256 個字元。"},
    Text{"Invalid email address.", "邮箱格式不正确。", "電子郵件地址格式不正確。"},
};

// The English wording of the console refusals a command can meet.
constexpr std::array kRefusals = {
    Pair{"invalid_password", "Passwords must be 8\xE2\x80\x93" "256 characters."},
    Pair{"invalid_email", "Invalid email address."},
};

}  // namespace

CliLanguage cli_language(const config::EnvLookup& env) {
  const auto lang = mirvane::base::first_locale_language(mirvane::base::preferred_locales(env));
  // Any other language found first ends in English: LANGUAGE=ja with LANG=zh_CN.UTF-8 gives
  // English, not the Chinese of the later name.
  if (lang == mirvane::base::LocaleLanguage::simplified_chinese) return CliLanguage::simplified_chinese;
  if (lang == mirvane::base::LocaleLanguage::traditional_chinese) return CliLanguage::traditional_chinese;
  return CliLanguage::english;
}

std::string cli_text(std::string_view english) {
  // Set by the first call and shared by all later ones, so a change of the locale variables while
  // the process runs has no effect.
  static const CliLanguage lang = cli_language();
  if (lang == CliLanguage::english) return std::string(english);
  for (const Text& t : kChinese)
    if (t.en == english) return std::string(lang == CliLanguage::traditional_chinese ? t.zh_tw : t.zh_cn);
  // A text without a row is shown in English, so a message that has not been translated yet still
  // reaches the user.
  return std::string(english);
}

std::string cli_usage() { return cli_text(kUsage); }

// Takes two lookups: the code invalid_email picks "Invalid email address." from kRefusals, and
// cli_text then finds 電子郵件地址格式不正確。 under a Traditional Chinese locale.
std::string cli_refusal(const console::ErrUser& refusal) {
  for (const auto& [code, en] : kRefusals)
    if (code == refusal.code) return cli_text(en);
  return refusal.message;
}

}  // namespace jovix::cmd
