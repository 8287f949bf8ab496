#include "core/links/jovix/jovix_methods.h"

#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/links/jovix/jovix_config.h"
#include "core/links/jovix/jovix_http.h"
#include "core/links/jovix/jovix_sidecar.h"
#include "core/links/jovix/jovix_target.h"
#include "core/model/rt.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>

namespace mirvane::core::jovix {

namespace codec = base::codec;
using codec::Value;

namespace {

constexpr std::array<std::string_view, 9> kShortNames = {
    "overview",       "set_enabled",      "save_config",       "save_binding",     "create_link",
    "disconnect_account", "telegram_connect", "wechat_login_start", "wechat_login_poll"};

constexpr std::string_view kOwner = "local";
constexpr std::string_view kPairData = "pair:owner";
constexpr uint64_t kPairLinkTtl = 86400;

// The short name of one of the eighteen names, or empty.
std::string_view short_name(std::string_view method) {
  for (std::string_view prefix : {std::string_view("jovix.admin_"), std::string_view("jovix.")}) {
    if (!method.starts_with(prefix)) continue;
    const auto rest = method.substr(prefix.size());
    for (auto n : kShortNames)
      if (n == rest) return n;
  }
  return {};
}

const Value* member(const Value& params, std::string_view key) {
  return params.is_object() ? params.find(key) : nullptr;
}

// A required text under `key`, else `alt`: the first key that holds a
// string wins, even a blank one.
base::Result<std::string> required_text(const Value& params, std::string_view key, std::string_view alt) {
  const Value* v = member(params, key);
  if (!v || !v->is_string()) v = member(params, alt);
  std::string out;
  if (v && v->is_string()) out = std::string(base::trim_unicode_space(v->as_string()));
  if (out.empty()) return base::Error(fmt::format("{} is required", key));
  return out;
}

std::string optional_text(const Value& params, std::string_view key, std::string_view fallback) {
  const Value* v = member(params, key);
  if (!v || !v->is_string()) return std::string(fallback);
  return std::string(base::trim_unicode_space(v->as_string()));
}

SaveBindingInput connect_binding(std::string account_id, std::string channel, std::string label,
                                 std::string target_id, std::string target_kind) {
  SaveBindingInput in;
  in.account_id = std::move(account_id);
  in.channel = std::move(channel);
  in.label = std::move(label);
  in.target_id = std::move(target_id);
  in.target_kind = std::move(target_kind);
  in.owner_only = true;
  in.enabled = true;
  return in;
}

asio::awaitable<base::Result<Config>> save_binding_blocking(SaveBindingInput input) {
  auto job = rt_spawn([input = std::move(input)] { return jovix_save_binding(input); });
  auto done = co_await job.async_wait(asio::use_awaitable);
  if (!done) co_return base::Error("the IM channel settings could not be saved");
  co_return std::move(*done);
}

asio::awaitable<Value> overview_value() {
  auto overview = co_await jovix_overview();
  co_return to_json_value(overview);
}

asio::awaitable<base::Result<Value>> public_state(base::Result<Config> saved) {
  if (!saved.ok()) co_return std::move(saved).error();
  auto job = rt_spawn([config = std::move(saved).value()] { return jovix_public_config(config); });
  auto pub = co_await job.async_wait(asio::use_awaitable);
  co_return to_json_value(pub.value_or(PublicConfig{}));
}

asio::awaitable<base::Result<Value>> set_enabled(Value params) {
  const Value* e = member(params, "enabled");
  if (!e || !e->is_bool()) co_return base::Error("enabled is required");
  const bool enabled = e->as_bool();
  auto job = rt_spawn([enabled] { return jovix_set_enabled(enabled); });
  auto saved = co_await job.async_wait(asio::use_awaitable);
  if (!saved) co_return base::Error("the IM channel settings could not be saved");
  auto pub = co_await public_state(std::move(*saved));
  if (pub.ok() && !enabled) co_await jovix_stop_sidecar();
  co_return pub;
}

asio::awaitable<base::Result<Value>> save_config(Value params) {
  const Value* p = member(params, "binary_path");
  std::string path = p && p->is_string() ? p->as_string() : std::string();
  auto job = rt_spawn([path = std::move(path)] { return jovix_set_custom_binary_path(path); });
  auto saved = co_await job.async_wait(asio::use_awaitable);
  if (!saved) co_return base::Error("the IM channel settings could not be saved");
  co_return co_await public_state(std::move(*saved));
}

asio::awaitable<base::Result<Value>> save_binding(Value params) {
  auto input = codec::from_value<SaveBindingInput>(std::move(params));
  if (!input.ok()) co_return std::move(input).error();
  auto target = co_await jovix_check_target(input->target_kind, input->target_id);
  if (!target.ok()) co_return std::move(target).error();
  auto saved = co_await save_binding_blocking(std::move(input).value());
  if (!saved.ok()) co_return std::move(saved).error();
  co_return co_await overview_value();
}

asio::awaitable<base::Result<Value>> create_link(Value params) {
  auto account = required_text(params, "account_id", "accountId");
  if (!account.ok()) co_return std::move(account).error();
  auto ep = co_await jovix_ensure_sidecar();
  if (!ep.ok()) co_return std::move(ep).error();
  std::string data(kPairData);
  auto link = co_await jovix_create_link(*ep, *account, std::move(data), kPairLinkTtl);
  if (!link.ok()) co_return std::move(link).error();
  co_return to_json_value(*link);
}

asio::awaitable<base::Result<Value>> disconnect_account(Value params) {
  auto account = required_text(params, "account_id", "accountId");
  if (!account.ok()) co_return std::move(account).error();
  auto ep = co_await jovix_ensure_sidecar();
  if (ep.ok()) {
    auto call = gateway_call(HttpMethod::del, "/v1/accounts/" + jovix_path_segment(*account));
    auto deleted = co_await jovix_call_json(*ep, std::move(call));
    // The account is forgotten here whatever the gateway said; a refusal is
    // kept where the settings show it, as the gateway may still hold it.
    if (!deleted.ok() && deleted.error().message() != "not_found: not found")
      jovix_set_last_error(fmt::format("could not disconnect {} from jovix: {}", *account, deleted.error().full()));
  }
  auto job = rt_spawn([id = *account] { return jovix_forget_account(id); });
  auto forgot = co_await job.async_wait(asio::use_awaitable);
  if (!forgot) co_return base::Error("the IM channel settings could not be saved");
  if (!forgot->ok()) co_return std::move(*forgot).error();
  co_return co_await overview_value();
}

asio::awaitable<base::Result<Value>> telegram_connect(Value params) {
  auto token = required_text(params, "botToken", "bot_token");
  if (!token.ok()) co_return std::move(token).error();
  const std::string target_id = optional_text(params, "target_id", "");
  const std::string target_kind = optional_text(params, "target_kind", "bot");
  // A binding to a bot or group this device does not have is refused before
  // the gateway gets the account.
  auto target = co_await jovix_check_target(target_kind, target_id);
  if (!target.ok()) co_return std::move(target).error();
  auto ep = co_await jovix_ensure_sidecar();
  if (!ep.ok()) co_return std::move(ep).error();
  Value body = Value::object();
  body.set("owner", Value(kOwner));
  body.set("botToken", Value(*token));
  auto call = gateway_call(HttpMethod::post, "/v1/accounts/telegram", std::move(body));
  auto connected = co_await jovix_call_record<TelegramConnectResult>(*ep, std::move(call));
  if (!connected.ok()) co_return std::move(connected).error();
  const Account& account = connected->account;
  const TelegramBotInfo& bot = connected->bot;
  std::string label = !bot.username.empty() ? "@" + bot.username
                      : !bot.name.empty()   ? bot.name
                                            : account.externalId;
  auto binding = connect_binding(account.id, "telegram", std::move(label), target_id, target_kind);
  auto saved = co_await save_binding_blocking(std::move(binding));
  if (!saved.ok()) co_return std::move(saved).error();
  std::string data(kPairData);
  auto link = co_await jovix_create_link(*ep, account.id, std::move(data), kPairLinkTtl);
  Value overview = co_await overview_value();
  Value out = Value::object();
  out.set("account", to_json_value(account));
  out.set("bot", to_json_value(bot));
  out.set("link", link.ok() ? to_json_value(*link) : Value());
  out.set("overview", std::move(overview));
  co_return out;
}

asio::awaitable<base::Result<Value>> wechat_login_start() {
  auto ep = co_await jovix_ensure_sidecar();
  if (!ep.ok()) co_return std::move(ep).error();
  Value body = Value::object();
  body.set("owner", Value(kOwner));
  auto call = gateway_call(HttpMethod::post, "/v1/accounts/wechat/login", std::move(body));
  auto started = co_await jovix_call_record<WeChatLoginStart>(*ep, std::move(call));
  if (!started.ok()) co_return std::move(started).error();
  co_return to_json_value(*started);
}

asio::awaitable<base::Result<Value>> wechat_login_poll(Value params) {
  auto session = required_text(params, "sessionId", "session_id");
  if (!session.ok()) co_return std::move(session).error();
  auto target = co_await jovix_check_target(optional_text(params, "target_kind", "bot"),
                                            optional_text(params, "target_id", ""));
  if (!target.ok()) co_return std::move(target).error();
  auto ep = co_await jovix_ensure_sidecar();
  if (!ep.ok()) co_return std::move(ep).error();
  auto call = gateway_call(HttpMethod::get, "/v1/accounts/wechat/login/" + jovix_path_segment(*session), {},
                           std::chrono::milliseconds(kLoginPollLimit));
  auto status = co_await jovix_call_record<WeChatLoginStatus>(*ep, std::move(call));
  if (!status.ok()) co_return std::move(status).error();
  if (status->status == "confirmed" && status->account) {
    const Account& account = *status->account;
    auto binding = connect_binding(account.id, "wechat",
                                   account.externalId.empty() ? "WeChat Bot" : account.externalId,
                                   optional_text(params, "target_id", ""),
                                   optional_text(params, "target_kind", "bot"));
    auto saved = co_await save_binding_blocking(std::move(binding));
    (void)saved;  // the login stands without its binding
  }
  co_return to_json_value(*status);
}

}  // namespace

bool is_jovix_method(std::string_view method) { return !short_name(method).empty(); }

asio::awaitable<base::Result<Value>> jovix_desktop_method(std::string method, Value params) {
  const std::string_view name = short_name(method);
  if (name.empty())
    co_return base::Error(i18n_translate_fmt("unknown desktop jovix method '{method}'", {{"method", method}}));
  if (name == "overview") co_return co_await overview_value();
  if (name == "set_enabled") co_return co_await set_enabled(std::move(params));
  if (name == "save_config") co_return co_await save_config(std::move(params));
  if (name == "save_binding") co_return co_await save_binding(std::move(params));
  if (name == "create_link") co_return co_await create_link(std::move(params));
  if (name == "disconnect_account") co_return co_await disconnect_account(std::move(params));
  if (name == "telegram_connect") co_return co_await telegram_connect(std::move(params));
  if (name == "wechat_login_start") co_return co_await wechat_login_start();
  co_return co_await wechat_login_poll(std::move(params));
}

}  // namespace mirvane::core::jovix
