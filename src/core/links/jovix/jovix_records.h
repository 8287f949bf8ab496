// The records the service exchanges with the IM gateway `jovix` and with
// the IM channel settings: gateway accounts, WeChat logins, Telegram
// connects and start links, channel bindings, the public state and the
// overview, and the gateway's send and list replies. All are plain values
// read and written by the strict record codec (base/codec/codec.h), keys in
// field order.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::jovix {

// One IM account held by the gateway. The gateway's `lastMessageAt` is
// skipped on reading like any unknown key.
struct Account {
  std::string id;
  std::string appId;
  std::string owner;
  std::string channel;
  std::string externalId;
  std::string status;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Account", required("id", &Account::id), defaulted("appId", &Account::appId),
                  defaulted("owner", &Account::owner), required("channel", &Account::channel),
                  defaulted("externalId", &Account::externalId), defaulted("status", &Account::status),
                  defaulted("createdAt", &Account::createdAt),
                  defaulted("updatedAt", &Account::updatedAt));
  }
};

// The integration's public state as the settings pages show it.
struct PublicConfig {
  bool enabled = false;
  bool binary_found = false;
  std::string binary_path;
  std::string custom_binary_path;
  bool running = false;
  std::string version;
  std::optional<std::string> last_error;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("PublicConfig", required("enabled", &PublicConfig::enabled),
                  required("binary_found", &PublicConfig::binary_found),
                  required("binary_path", &PublicConfig::binary_path),
                  required("custom_binary_path", &PublicConfig::custom_binary_path),
                  required("running", &PublicConfig::running),
                  defaulted("version", &PublicConfig::version),
                  defaulted("last_error", &PublicConfig::last_error).omit_if_none());
  }
};

struct WeChatLoginStart {
  std::string sessionId;
  std::string qrCode;
  std::string qrCodeImg;
  std::string expiresAt;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("WeChatLoginStart", required("sessionId", &WeChatLoginStart::sessionId),
                  required("qrCode", &WeChatLoginStart::qrCode),
                  required("qrCodeImg", &WeChatLoginStart::qrCodeImg),
                  required("expiresAt", &WeChatLoginStart::expiresAt));
  }
};

// One poll of a WeChat login; `account` comes with "confirmed" only and is
// written as null when there is none.
struct WeChatLoginStatus {
  std::string status;
  std::optional<Account> account;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("WeChatLoginStatus", required("status", &WeChatLoginStatus::status),
                  defaulted("account", &WeChatLoginStatus::account));
  }
};

struct TelegramBotInfo {
  std::string id;
  std::string username;
  std::string name;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("TelegramBotInfo", required("id", &TelegramBotInfo::id),
                  defaulted("username", &TelegramBotInfo::username),
                  defaulted("name", &TelegramBotInfo::name));
  }
};

struct TelegramConnectResult {
  Account account;
  TelegramBotInfo bot;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("TelegramConnectResult", required("account", &TelegramConnectResult::account),
                  required("bot", &TelegramConnectResult::bot));
  }
};

// A start link: the token a chat sends to pair, the bot's deep link and
// the expiry in Unix milliseconds.
struct StartLink {
  std::string token;
  std::string url;
  int64_t expiresAt = 0;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("StartLink", required("token", &StartLink::token), required("url", &StartLink::url),
                  required("expiresAt", &StartLink::expiresAt));
  }
};

// The binding of one gateway account to a bot or group of the app.
struct Binding {
  std::string account_id;
  std::string channel;
  std::string label;
  std::string target_id;
  std::string target_kind = "bot";
  bool owner_only = true;
  std::vector<std::string> allowed_senders;
  bool enabled = true;
  uint64_t created_at = 0;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Binding", required("account_id", &Binding::account_id),
                  required("channel", &Binding::channel), defaulted("label", &Binding::label),
                  defaulted("target_id", &Binding::target_id),
                  defaulted("target_kind", &Binding::target_kind),
                  defaulted("owner_only", &Binding::owner_only),
                  defaulted("allowed_senders", &Binding::allowed_senders),
                  defaulted("enabled", &Binding::enabled), defaulted("created_at", &Binding::created_at));
  }
};

// The settings' request to create or change the binding of one account.
struct SaveBindingInput {
  std::string account_id;
  std::string channel;
  std::string label;
  std::string target_id;
  std::string target_kind = "bot";
  bool owner_only = true;
  bool enabled = true;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("SaveBindingInput", required("account_id", &SaveBindingInput::account_id),
                  defaulted("channel", &SaveBindingInput::channel),
                  defaulted("label", &SaveBindingInput::label),
                  defaulted("target_id", &SaveBindingInput::target_id),
                  defaulted("target_kind", &SaveBindingInput::target_kind),
                  defaulted("owner_only", &SaveBindingInput::owner_only),
                  defaulted("enabled", &SaveBindingInput::enabled));
  }
};

struct Overview {
  PublicConfig config;
  std::vector<Account> accounts;
  std::vector<Binding> bindings;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Overview", required("config", &Overview::config),
                  defaulted("accounts", &Overview::accounts), defaulted("bindings", &Overview::bindings));
  }
};

// The desktop's reading of a "jovix.telegram_connect" result (`bot` is
// skipped).
struct ConnectResp {
  Account account;
  std::optional<StartLink> link;
  Overview overview;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Resp", required("account", &ConnectResp::account),
                  defaulted("link", &ConnectResp::link), required("overview", &ConnectResp::overview));
  }
};

// The gateway's account list reply.
struct AccountsResp {
  std::vector<Account> accounts;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Resp", defaulted("accounts", &AccountsResp::accounts));
  }
};

// The gateway's start-link reply.
struct LinkResp {
  StartLink link;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Resp", required("link", &LinkResp::link));
  }
};

// One attachment of an outgoing message: a stored media id or the content
// in standard Base64.
struct OutboundMedia {
  std::optional<std::string> mediaId;
  std::optional<std::string> data;
  std::optional<std::string> filename;
  std::optional<std::string> contentType;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("OutboundMedia", defaulted("mediaId", &OutboundMedia::mediaId).omit_if_none(),
                  defaulted("data", &OutboundMedia::data).omit_if_none(),
                  defaulted("filename", &OutboundMedia::filename).omit_if_none(),
                  defaulted("contentType", &OutboundMedia::contentType).omit_if_none());
  }
};

struct SendMessageReq {
  std::string accountId;
  std::string chatId;
  std::string text;
  std::string format;
  std::vector<OutboundMedia> media;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("SendMessageReq", required("accountId", &SendMessageReq::accountId),
                  required("chatId", &SendMessageReq::chatId),
                  defaulted("text", &SendMessageReq::text).omit_if_empty(),
                  defaulted("format", &SendMessageReq::format).omit_if_empty(),
                  defaulted("media", &SendMessageReq::media).omit_if_empty());
  }
};

struct SendMessageResp {
  bool ok = false;
  uint64_t sent = 0;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("SendMessageResp", required("ok", &SendMessageResp::ok),
                  defaulted("sent", &SendMessageResp::sent));
  }
};

inline constexpr char kU16[] = "u16";
using U16Kind = base::codec::UnsignedKind<uint16_t, kU16>;

// The gateway's first line on its standard output.
struct SidecarHandshake {
  uint16_t port = 0;
  std::string token;
  std::string version;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("SidecarHandshake", required<U16Kind>("port", &SidecarHandshake::port),
                  required("token", &SidecarHandshake::token),
                  defaulted("version", &SidecarHandshake::version));
  }
};

// A record as a JSON value; the records here always encode.
template <class T>
base::codec::Value to_json_value(const T& record) {
  auto v = base::codec::to_value(record);
  return v.ok() ? std::move(v).value() : base::codec::Value();
}

}  // namespace mirvane::core::jovix
