#include "core/links/usage/codex_live_limits.h"

#include "core/links/agents/agent_homes.h"
#include "core/links/usage/codex_usage.h"
#include "core/links/usage/limit_window_parts.h"
#include "core/links/usage/live_limits_http.h"
#include "zorbel/home.h"

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

void push_window(std::vector<LimitWindow>& out, const codec::Value* window, const std::string& name,
                 bool attach_credits, const std::optional<std::string>& credits, int64_t now) {
  if (!window || !window->is_object()) return;
  auto used = usage_number(window->find("used_percent"));
  if (!used) return;
  LimitWindow w;
  std::string base = "Quota";
  const codec::Value* secs = window->find("limit_window_seconds");
  if (secs && secs->is_u64()) {
    uint64_t s = secs->as_u64();
    base = s < 43201 ? "Session" : s < 518400 ? "Quota" : "Weekly";
    w.window_secs = s;
  }
  w.label = name.empty() ? base : base + " \u00B7 " + name;
  if (auto at = usage_i64(window->find("reset_at"))) w.resets_at = *at;
  else if (auto after = usage_i64(window->find("reset_after_seconds"))) w.resets_at = now + *after;
  set_used_share(w, *used);
  if (attach_credits && credits) w.extra = *credits;
  out.push_back(std::move(w));
}

}  // namespace

std::optional<CodexCredentials> codex_read_credentials() {
  std::vector<fs::path> candidates;
  if (auto home = env_var_effective("CODEX_HOME")) candidates.push_back(fs::path(*home) / "auth.json");
  candidates.push_back(usage_user_home() / ".codex" / "auth.json");
  candidates.push_back(zorbel::zorbel_home_dir() / "agents" / "codex" / "auth.json");
  for (const auto& file : candidates) {
    auto doc = read_json_file(file);
    if (!doc.ok()) continue;
    const codec::Value* tokens = doc->find("tokens");
    const codec::Value* token = tokens ? tokens->find("access_token") : nullptr;
    if (!token || !token->is_string() || token->as_string().empty()) continue;
    CodexCredentials c{token->as_string(), std::nullopt};
    if (const codec::Value* id = tokens->find("account_id"); id && id->is_string() && !id->as_string().empty())
      c.account_id = id->as_string();
    return c;
  }
  return std::nullopt;
}

std::vector<LimitWindow> codex_parse_usage(const codec::Value& answer, int64_t now) {
  std::vector<LimitWindow> out;
  std::optional<std::string> credits;
  if (const codec::Value* c = answer.find("credits")) credits = codex_credits_text(c);
  if (const codec::Value* main = answer.find("rate_limit"); main && main->is_object()) {
    const codec::Value* secondary = main->find("secondary_window");
    bool has_secondary = secondary && secondary->is_object();
    push_window(out, main->find("primary_window"), {}, !has_secondary, credits, now);
    push_window(out, secondary, {}, true, credits, now);
  }
  if (const codec::Value* extra = answer.find("additional_rate_limits"); extra && extra->is_array()) {
    for (const auto& e : extra->as_array()) {
      std::string name;
      if (const codec::Value* n = e.find("limit_name"); n && n->is_string()) name = n->as_string();
      const codec::Value* limit = e.find("rate_limit");
      if (!limit || !limit->is_object()) continue;
      push_window(out, limit->find("primary_window"), name, false, credits, now);
      push_window(out, limit->find("secondary_window"), name, false, credits, now);
    }
  }
  return out;
}

boost::asio::awaitable<LiveReading> fetch_codex_limits(int64_t now) {
  auto creds = codex_read_credentials();
  if (!creds) co_return LiveReading::fail("Sign in to Codex with ChatGPT to view live limits");
  UsageHttpRequest req;
  req.base = usage_api_base("MIRVANE_USAGE_CODEX_BASE", "https://chatgpt.com");
  req.path = "/backend-api/wham/usage";
  req.headers = {{"Authorization", "Bearer " + creds->access_token},
                 {"Accept", "application/json"},
                 {"User-Agent", "codex-cli"}};
  if (creds->account_id) req.headers.emplace_back("ChatGPT-Account-Id", *creds->account_id);
  auto reply = co_await usage_http_send(std::move(req));
  auto body = usage_reply_body(std::move(reply), "Codex usage API");
  if (!body.ok()) co_return LiveReading::fail(body.error().full());
  co_return LiveReading{codex_parse_usage(*body, now), std::nullopt, std::nullopt};
}

}  // namespace mirvane::core
