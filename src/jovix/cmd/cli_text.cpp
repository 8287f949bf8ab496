#include "jovix/cmd/cli_text.h"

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

// English text and its Chinese translation.
constexpr std::array kChinese = {
    Pair{kUsage,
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
         "详见 README.md 的“The IM gateway”和“Configuration”两节。\n"},
    Pair{"administrator {} created \xE2\x80\x94 sign in at /admin\n",
         "已创建管理员 {} \xE2\x80\x94 请在 /admin 登录\n"},
    Pair{"administrator {}: password reset, sessions signed out\n",
         "管理员 {}：密码已重置，所有会话已退出\n"},
    Pair{"sign-in of {} unlocked\n", "已解除 {} 的登录锁定\n"},
    Pair{"a secret key is required: give --secret-file or set JOVIX_SECRET_KEY",
         "需要加密密钥：请指定 --secret-file 或设置 JOVIX_SECRET_KEY"},
    Pair{"a secret key is required: set JOVIX_SECRET_KEY", "需要加密密钥：请设置 JOVIX_SECRET_KEY"},
    Pair{"Password (8+ characters): ", "密码（至少 8 个字符）："},
    Pair{"Again: ", "再输入一次："},
    Pair{"passwords don't match", "两次输入的密码不一致"},
    Pair{"no terminal: pass --password-stdin and pipe the password",
         "没有终端：请使用 --password-stdin 并通过管道传入密码"},
    Pair{"Passwords must be 8\xE2\x80\x93" "256 characters.", "密码需为 8\xE2\x80\x93" "256 个字符。"},
    Pair{"Invalid email address.", "邮箱格式不正确。"},
};

// The English wording of the console refusals a command can meet.
constexpr std::array kRefusals = {
    Pair{"invalid_password", "Passwords must be 8\xE2\x80\x93" "256 characters."},
    Pair{"invalid_email", "Invalid email address."},
};

std::string first_locale(const config::EnvLookup& env) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env(name);
    if (!v) continue;
    std::string_view rest = *v;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (entry.empty() || entry == "C" || entry.starts_with("C.") || entry == "POSIX") continue;
      return std::string(entry);
    }
  }
  return {};
}

}  // namespace

bool chinese_locale(const config::EnvLookup& env) { return first_locale(env).starts_with("zh"); }

std::string cli_text(std::string_view english) {
  static const bool chinese = chinese_locale();
  if (!chinese) return std::string(english);
  for (const auto& [en, zh] : kChinese)
    if (en == english) return std::string(zh);
  return std::string(english);
}

std::string cli_usage() { return cli_text(kUsage); }

std::string cli_refusal(const console::ErrUser& refusal) {
  for (const auto& [code, en] : kRefusals)
    if (code == refusal.code) return cli_text(en);
  return refusal.message;
}

}  // namespace jovix::cmd
