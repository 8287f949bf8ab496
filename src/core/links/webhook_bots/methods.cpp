/*
 * Runs the settings calls for webhook bots. zari_bot_desktop_method reduces the method name to a
 * short one, decodes or checks the parameters, and hands over to the matching step. The steps that
 * change something load the whole state, edit that copy, write it back and build their answer from
 * the same copy. Saving a bot and switching the feature need a held account, while removal and the
 * overview work signed out.
 */
#include "core/links/webhook_bots/methods.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "base/web_url.h"
#include "core/links/cloud_agents/client.h"
#include "core/links/cloud_agents/web_refs.h"
#include "core/model/i18n/i18n.h"
#include "core/links/remote/account_state.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

using Reply = base::Result<codec::Value>;

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

base::Error sign_in_first() { return base::Error(fmt::format("Sign in with {} first.", kAccountSiteHost)); }

// A record that fails to encode becomes an empty object, so building a reply has no error path.
template <class T>
codec::Value value_of(const T& r) {
  auto v = codec::to_value(r);
  return v.ok() ? std::move(v).value() : codec::Value::object();
}

// Maps both "zari_bot.save" and "zari_bot.admin_save" to "save". An unknown method gives an empty
// string, which matches no branch of the dispatcher.
std::string short_name(const std::string& method) {
  static constexpr std::array<std::string_view, 4> kNames = {"save", "remove", "overview", "set_enabled"};
  for (auto n : kNames)
    if (method == "zari_bot." + std::string(n) || method == "zari_bot.admin_" + std::string(n)) return std::string(n);
  return {};
}

// Text that doesn't parse counts as another origin, so a stored secret isn't reused for it.
bool same_origin_text(const std::string& a, const std::string& b) {
  auto ua = base::WebUrl::parse(a);
  auto ub = base::WebUrl::parse(b);
  return ua.ok() && ub.ok() && same_web_origin(*ua, *ub);
}

}  // namespace

base::Result<std::string> zari_bot_validate_webhook_url(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t.empty()) return base::Error("Webhook POST URL is required.");
  auto url = base::WebUrl::parse(t);
  if (!url.ok()) return std::move(url).error().context("Invalid Webhook POST URL.");
  // Checked ahead of the scheme, so an http address with a user name is refused for its
  // credentials.
  if (web_url_has_credentials(*url) || web_url_has_fragment(*url))
    return base::Error("Webhook POST URL must not include credentials or fragments.");
  if (url->scheme() == "http") {
    if (!brindlow_is_local_host(*url))
      return base::Error(
          "Webhook POST URL must use HTTPS (HTTP is only allowed for localhost or private network addresses).");
  } else if (url->scheme() != "https") {
    return base::Error("Webhook POST URL must start with https:// or http://.");
  }
  return url->href();
}

base::Result<std::pair<PublicBotEntry, zari_bot::Overview>> zari_bot_save_bot(const SaveBotInput& in) {
  if (!remote::held_account()) return sign_in_first();
  const std::string name = trimmed(in.name);
  if (name.empty()) return base::Error("Bot name is required.");
  MIRVANE_TRY(url, zari_bot_validate_webhook_url(in.webhook_url));
  const std::string description = trimmed(in.description);
  ZariBotState state = zari_bot_load_for_hub();
  // The first save creates the row and switches the feature on. Later saves leave enabled alone,
  // so a feature switched off stays off.
  if (!state.stored) {
    state.enabled = true;
    state.stored = true;
  }
  std::string id = trimmed(in.id);
  // A new id is "gb_" plus 16 characters of a UUID, 19 in all. An id given by the caller but not
  // found in the list is kept for the new entry.
  if (id.empty()) id = "gb_" + base::uuid_simple(base::uuid_v4()).substr(0, 16);
  BotEntry* existing = nullptr;
  for (auto& e : state.bots)
    if (e.id == id) {
      existing = &e;
      break;
    }
  std::string secret = trimmed(in.secret);
  // A blank secret means "keep the stored one". This has to run before the entry is updated below,
  // because it compares the new address with the old one still held in existing.
  if (secret.empty()) {
    auto it = state.secrets.find(id);
    // A stored secret only goes on to the origin it was saved for.
    if (it != state.secrets.end() && !base::trim_unicode_space(it->second).empty() && existing &&
        same_origin_text(existing->webhook_url, url))
      secret = it->second;
  }
  if (secret.empty()) return base::Error("Webhook secret or key is required.");
  if (existing) {
    existing->name = name;
    existing->description = description;
    existing->webhook_url = url;
    // The mode is replaced even when the input left it out, in which case it is the default,
    // bearer.
    existing->auth_mode = in.auth_mode;
  } else {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // New bots go to the end. Growing the vector can't leave existing dangling, since this branch
    // runs only when it is null.
    state.bots.push_back(BotEntry{id, name, description, url, in.auth_mode, secs < 0 ? 0u : static_cast<uint64_t>(secs)});
  }
  state.secrets[id] = secret;
  auto stored = zari_bot_store_state(state);
  if (!stored.ok()) return std::move(stored).error();
  zari_bot::Overview overview = zari_bot_overview(state);
  // The public entry is taken from the overview, so both halves of the reply agree.
  for (const auto& b : overview.bots)
    if (b.id == id) return std::make_pair(b, overview);
  return base::Error("saved Zari Bot entry missing");
}

base::Result<zari_bot::Overview> zari_bot_remove_bot(const std::string& id) {
  ZariBotState state = zari_bot_load_for_hub();
  std::erase_if(state.bots, [&](const BotEntry& e) { return e.id == id; });
  state.secrets.erase(id);
  // Without a stored row there is nothing to delete, and none is created. An unreadable row still
  // goes to the store call, whose refusal turns into an error instead of a false success.
  if (state.stored || state.unreadable) {
    auto stored = zari_bot_store_state(state);
    if (!stored.ok()) return std::move(stored).error();
  }
  return zari_bot_overview(state);
}

base::Result<zari_bot::PublicConfig> zari_bot_set_enabled(bool enabled) {
  if (!remote::held_account()) return sign_in_first();
  ZariBotState state = zari_bot_load_for_hub();
  state.enabled = enabled;
  // Marks the row as stored even with no bots in it, so switching off before the first save isn't
  // undone by that save.
  state.stored = true;
  auto stored = zari_bot_store_state(state);
  if (!stored.ok()) return std::move(stored).error();
  return zari_bot_public_config(state);
}

std::string zari_bot_setup_prompt() { return i18n_translate_owned(kZariSetupPrompt); }
std::string zari_bot_update_rule_prompt() { return i18n_translate_owned(kZariUpdateRulePrompt); }

asio::awaitable<Reply> zari_bot_desktop_method(std::string method, codec::Value params) {
  const std::string name = short_name(method);
  if (name == "save") {
    // Goes through JSON text so that the record layout of SaveBotInput applies: a missing name or
    // webhook_url fails here, and other absent fields get their defaults.
    auto text = codec::to_json(params);
    if (!text.ok()) co_return std::move(text).error();
    auto input = codec::from_json<SaveBotInput>(*text);
    if (!input.ok()) co_return std::move(input).error();
    auto saved = zari_bot_save_bot(*input);
    if (!saved.ok()) co_return std::move(saved).error();
    codec::Value reply = codec::Value::object();
    reply.set("bot", value_of(saved->first));
    reply.set("overview", value_of(saved->second));
    co_return reply;
  }
  if (name == "remove") {
    // Parameters that aren't an object are treated like an object without the id.
    const codec::Value* id = params.is_object() ? params.find("id") : nullptr;
    if (!id || !id->is_string() || base::trim_unicode_space(id->as_string()).empty())
      co_return base::Error("id is required");
    auto removed = zari_bot_remove_bot(trimmed(id->as_string()));
    if (!removed.ok()) co_return std::move(removed).error();
    co_return value_of(*removed);
  }
  if (name == "overview") co_return value_of(zari_bot_overview(zari_bot_load_for_hub()));
  if (name == "set_enabled") {
    const codec::Value* v = params.is_object() ? params.find("enabled") : nullptr;
    if (!v || !v->is_bool()) co_return base::Error("enabled is required");
    auto c = zari_bot_set_enabled(v->as_bool());
    if (!c.ok()) co_return std::move(c).error();
    co_return value_of(*c);
  }
  co_return base::Error("unknown desktop zari_bot method '" + method + "'");
}

}  // namespace mirvane::core
