/*
 * Serves the settings page's calls for one cloud-agent integration. brindlow_desktop_method
 * reduces a method name to its short form, then saves, reads, removes or toggles the stored
 * configuration, or lists the remote agents. A configuration goes out only as a PublicConfig, with
 * a masked hint in place of the key. Saving contacts the service before it writes, so the stored
 * configuration is replaced only after the new one has listed agents.
 */
#include "core/links/cloud_agents/methods.h"

#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/cloud_agents/client.h"
#include "core/links/cloud_agents/records.h"
#include "core/links/cloud_agents/web_refs.h"

#include <array>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

using Reply = base::Result<codec::Value>;

// The method's short name for either of its two names; empty for others.
std::string short_name(const std::string& method) {
  static constexpr std::array<std::string_view, 5> kNames = {"save", "config", "remove", "overview",
                                                            "set_enabled"};
  // Only the full prefixed forms match: "brindlow.save" and "brindlow.admin_save" both give
  // "save", while a bare "save" gives an empty string and ends as an unknown method.
  for (auto n : kNames) {
    if (method == "brindlow." + std::string(n) || method == "brindlow.admin_" + std::string(n))
      return std::string(n);
  }
  return {};
}

// A stored key goes only to the origin it was saved for.
bool same_origin_text(const std::string& a, const std::string& b) {
  auto ua = base::WebUrl::parse(a);
  auto ub = base::WebUrl::parse(b);
  // An address that does not parse matches nothing, so two equal but malformed texts still count
  // as different origins.
  return ua.ok() && ub.ok() && same_web_origin(*ua, *ub);
}

asio::awaitable<Reply> save(codec::Value params) {
  auto input = brindlow::SaveInput::from_json_value(params);
  if (!input.ok()) co_return std::move(input).error();
  const brindlow::StoredConfig stored = brindlow_load_config();
  auto base = brindlow_validate_base_url(input->base_url);
  if (!base.ok()) co_return std::move(base).error();
  std::string key(base::trim_unicode_space(input->api_key));
  // A blank key in the input means "keep the stored one", as the page is shown only a hint and
  // cannot send the key back. With another origin the key stays empty and the save fails, so the
  // user has to enter it again.
  if (key.empty() && !base::trim_unicode_space(stored.api_key).empty()) {
    auto stored_base = brindlow_validate_base_url(stored.base_url);
    if (stored_base.ok() && same_origin_text(*stored_base, *base)) key = stored.api_key;
  }
  if (key.empty()) co_return base::Error("Brindlow API Key is required.");
  // Leaving the flag out turns the integration on; it does not keep the stored flag.
  const bool enabled = input->enabled.value_or(true);
  auto client = brindlow_client(*base, key);
  if (!client.ok()) co_return std::move(client).error();
  // Listing the agents doubles as a test of address and key. It must come before
  // brindlow_save_config, or a rejected key would overwrite a working one.
  auto agents = co_await brindlow_list_agents(*client);
  if (!agents.ok()) co_return std::move(agents).error();
  const brindlow::StoredConfig next{*base, key, enabled};
  auto saved = brindlow_save_config(next);
  if (!saved.ok()) co_return std::move(saved).error();
  brindlow::Overview o{brindlow_public_config(next.base_url, next.api_key, next.enabled), true,
                       std::move(agents).value()};
  co_return o.to_json();
}

asio::awaitable<Reply> overview() {
  const brindlow::StoredConfig stored = brindlow_load_config();
  brindlow::Overview o{brindlow_public_config(stored.base_url, stored.api_key, stored.enabled), false, {}};
  // With nothing configured, or the integration switched off, the reply is an ordinary overview
  // with connected false and no request is made. Once a request is made, a failure is returned as
  // an error, not as connected false.
  if (o.config.configured && o.config.enabled) {
    auto client = brindlow_settings_client();
    if (!client.ok()) co_return std::move(client).error();
    auto agents = co_await brindlow_list_agents(*client);
    if (!agents.ok()) co_return std::move(agents).error();
    o.connected = true;
    o.agents = std::move(agents).value();
  }
  co_return o.to_json();
}

}  // namespace

asio::awaitable<Reply> brindlow_desktop_method(std::string method, codec::Value params) {
  const std::string name = short_name(method);
  if (name == "save") {
    auto r = co_await save(std::move(params));
    co_return r;
  }
  if (name == "config") {
    const brindlow::StoredConfig c = brindlow_load_config();
    co_return brindlow_public_config(c.base_url, c.api_key, c.enabled).to_json();
  }
  if (name == "remove") {
    auto removed = brindlow_remove_config();
    if (!removed.ok()) co_return std::move(removed).error();
    co_return codec::Value();
  }
  if (name == "overview") {
    auto r = co_await overview();
    co_return r;
  }
  if (name == "set_enabled") {
    // Parameters that are not an object, a missing flag and a non-boolean such as "true" in quotes
    // all get the same error, before the stored configuration is touched.
    const codec::Value* v = params.is_object() ? params.find("enabled") : nullptr;
    if (!v || !v->is_bool()) co_return base::Error("enabled is required");
    auto c = brindlow_set_enabled(v->as_bool());
    if (!c.ok()) co_return std::move(c).error();
    co_return c->to_json();
  }
  co_return base::Error("unknown desktop brindlow method '" + method + "'");
}

}  // namespace mirvane::core
