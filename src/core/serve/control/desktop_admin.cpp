#include "core/serve/control/desktop_admin.h"

#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/i18n/i18n.h"


#include <array>
#include <span>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

struct Family {
  std::string_view prefix;
  std::string_view unknown;  // the refusal of a method without an admin_ name
  std::span<const std::string_view> methods;
};

constexpr std::array<std::string_view, 12> kConnectors = {
    "overview", "access", "connect", "set_enabled", "check", "use_cloud",
    "save",     "config", "disconnect", "remove", "test", "wait"};
constexpr std::array<std::string_view, 9> kJovix = {
    "overview",         "save_binding",       "disconnect_account", "create_link", "telegram_connect",
    "wechat_login_start", "wechat_login_poll", "save_config",        "set_enabled"};
constexpr std::array<std::string_view, 5> kBrindlow = {"overview", "remove", "set_enabled", "save", "config"};
constexpr std::array<std::string_view, 4> kZariBot = {"overview", "remove", "save", "set_enabled"};

constexpr std::array<Family, 4> kFamilies = {{
    {"connectors.", "unknown desktop connector method '{method}'", kConnectors},
    {"jovix.", "unknown desktop jovix method '{method}'", kJovix},
    {"brindlow.", "unknown desktop brindlow method '{method}'", kBrindlow},
    {"zari_bot.", "unknown desktop zari_bot method '{method}'", kZariBot},
}};

const Family* family_of(std::string_view method) {
  for (const auto& f : kFamilies)
    if (method.starts_with(f.prefix)) return &f;
  return nullptr;
}

bool blank(std::string_view s) { return base::trim_unicode_space(s).empty(); }

}  // namespace

std::optional<std::string> admin_target_device(const codec::Value& params) {
  const codec::Value* d = params.is_object() ? params.find("device") : nullptr;
  if (!d || !d->is_string()) return std::nullopt;
  std::string_view trimmed = base::trim_unicode_space(d->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

base::Result<std::string> admin_method_for(std::string_view method) {
  const Family* f = family_of(method);
  if (f) {
    const std::string_view rest = method.substr(f->prefix.size());
    for (auto m : f->methods)
      if (m == rest) return std::string(f->prefix) + "admin_" + std::string(rest);
  }
  const std::string_view unknown = f ? f->unknown : kFamilies[0].unknown;
  return base::Error(i18n_translate_fmt(unknown, {{"method", std::string(method)}}));
}

bool is_localhost_url(std::string_view url) {
  auto parsed = base::WebUrl::parse(url);
  if (!parsed.ok()) return false;
  const std::string host = parsed->host_text();
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

base::Result<std::string> copy_local_device(const codec::Value& params) {
  if (auto device = admin_target_device(params)) return *device;
  return base::Error(i18n_translate_owned("device is required"));
}

base::Result<codec::Value> copy_local_params(const ConnectorServer& server) {
  if (blank(server.base_url) || blank(server.api_key))
    return base::Error(i18n_translate_owned("Configure a custom Pelluro server on this device first."));
  if (is_localhost_url(server.base_url))
    return base::Error(i18n_translate_fmt(
        "This device's Pelluro URL ({url}) is localhost-only and cannot be reached from another device.",
        {{"url", server.base_url}}));
  codec::Value params = codec::Value::object();
  params.set("base_url", codec::Value(server.base_url));
  params.set("api_key", codec::Value(server.api_key));
  params.set("user_id", codec::Value(server.user_id));
  params.set("enabled", codec::Value(true));
  return params;
}

}  // namespace mirvane::core
