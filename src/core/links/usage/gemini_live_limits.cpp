#include "core/links/usage/gemini_live_limits.h"

#include "core/links/usage/limit_window_parts.h"
#include "core/links/usage/live_limits_http.h"
#include "core/links/usage/usage_scan_io.h"

#include "base/files.h"
#include "base/codec/parse.h"

#include <map>

namespace mirvane::core {

namespace codec = base::codec;

std::vector<LimitWindow> gemini_quota_windows(const codec::Value& answer) {
  std::map<std::string, LimitWindow> by_model;
  const codec::Value* buckets = answer.find("buckets");
  if (buckets && buckets->is_array()) {
    for (const auto& b : buckets->as_array()) {
      auto fraction = usage_number(b.find("remainingFraction"));
      if (!fraction) continue;
      const codec::Value* id = b.find("modelId");
      std::string model = id && id->is_string() ? id->as_string() : "Daily";
      LimitWindow w;
      set_remaining_share(w, *fraction * 100);
      w.resets_at = read_usage_timestamp(b.find("resetTime"));
      auto it = by_model.find(model);
      if (it == by_model.end()) {
        w.label = "Daily \u00B7 " + model;
        w.window_secs = 86400;
        by_model.emplace(model, std::move(w));
      } else if (w.remaining_pct < it->second.remaining_pct) {
        it->second.remaining_pct = w.remaining_pct;
        it->second.used_pct = w.used_pct;
        it->second.resets_at = w.resets_at;
      }
    }
  }
  std::vector<LimitWindow> out;
  for (auto& [model, w] : by_model) out.push_back(std::move(w));
  return out;
}

boost::asio::awaitable<LiveReading> fetch_gemini_limits() {
  auto text = base::read_file(usage_user_home() / ".gemini" / "oauth_creds.json");
  if (!text.ok()) co_return LiveReading::fail("Sign in to Gemini CLI with Google OAuth to view live limits");
  auto doc = codec::parse(*text);
  if (!doc.ok()) co_return LiveReading::fail(doc.error().full());
  const codec::Value* token = doc->find("access_token");
  if (!token || !token->is_string() || token->as_string().empty())
    co_return LiveReading::fail("No Gemini OAuth token found");
  UsageHttpRequest req;
  req.method = "POST";
  req.base = usage_api_base("MIRVANE_USAGE_GEMINI_BASE", "https://cloudcode-pa.googleapis.com");
  req.path = "/v1internal:retrieveUserQuota";
  req.headers = {{"Authorization", "Bearer " + token->as_string()}, {"Content-Type", "application/json"}};
  req.body = "{}";
  auto reply = co_await usage_http_send(std::move(req));
  auto body = usage_reply_body(std::move(reply), "Gemini quota API");
  if (!body.ok()) co_return LiveReading::fail(body.error().full());
  auto windows = gemini_quota_windows(*body);
  if (windows.empty()) co_return LiveReading::fail("No active Gemini quota buckets");
  co_return LiveReading{std::move(windows), std::nullopt, std::nullopt};
}

}  // namespace mirvane::core
