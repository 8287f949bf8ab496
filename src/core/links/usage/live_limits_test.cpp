// The live-limit refresh against the loopback stand-in of the providers'
// usage services: the requests each provider sends, the cache's freshness,
// back-off and last good reading, and the answers that go wrong.
#include "core/links/usage/live_limits.h"

#include "core/links/usage/codex_live_limits.h"
#include "platform/process.h"
#include "test_agents.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "test_pki.h"
#include "usage_api_standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::run_async;

const char* kCodexPath = "/backend-api/wham/usage";
const char* kClaudePath = "/api/oauth/usage";
const char* kGeminiPath = "/v1internal:retrieveUserQuota";

const char* kCodexAnswer =
    R"({"status":200,"body":{"rate_limit":{"primary_window":{"used_percent":37.5,"limit_window_seconds":18000,)"
    R"("reset_at":1767225600},"secondary_window":{"used_percent":12,"limit_window_seconds":604800,)"
    R"("reset_at":1767300000}},"credits":{"balance":"250"}}})";
const char* kClaudeAnswer =
    R"({"status":200,"body":{"five_hour":{"utilization":40,"resets_at":"2026-01-01T00:00:00Z"},)"
    R"("seven_day":{"utilization":10}}})";

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(base::write_file_atomic(file, text).ok());
}

class LiveLimits : public ::testing::Test {
 protected:
  LiveLimits() : standin_(home_.root() / "standin"), cache_(home_.home() / "usage-limits-cache.json") {
    env_.set("MIRVANE_USAGE_CODEX_BASE", standin_.base());
    env_.set("MIRVANE_USAGE_CLAUDE_BASE", standin_.base());
    env_.set("MIRVANE_USAGE_GEMINI_BASE", standin_.base());
    env_.set("CODEX_HOME", std::nullopt);
    env_.set("CLAUDE_CONFIG_DIR", std::nullopt);
    env_.set("ZORBEL_HOME", (home_.root() / "zorbel").string());
  }

  ProviderLimits fetch(const std::string& agent, bool force = false,
                       std::optional<std::vector<LimitWindow>> codex = std::nullopt) {
    LiveLimitsContext ctx{&cache_, [this] { return now_; }};
    return run_async(fetch_live_limits(ctx, agent, std::move(codex), force));
  }
  size_t asked(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : standin_.requests()) n += r.path == path;
    return n;
  }
  void sign_in_codex(const std::string& tokens) {
    write(home_.user() / ".codex" / "auth.json", R"({"tokens":)" + tokens + "}");
  }
  void sign_in_claude() {
    write(home_.user() / ".claude" / ".credentials.json",
          R"({"claudeAiOauth":{"accessToken":"claude-token","expiresAt":5}})");
  }

  testing::TempHome home_;
  testing::ScopedEnv env_;
  testing::UsageApiStandIn standin_;
  LiveLimitsCache cache_;
  int64_t now_ = 1'800'000'000;
};

TEST_F(LiveLimits, UnknownKindsAreUnsupportedWithoutTouchingTheCache) {
  for (const char* kind : {"kimi", "Codex", ""}) {
    auto got = fetch(kind, true);
    EXPECT_EQ(got, (ProviderLimits{kind, {}, LimitStatus::unsupported()}));
  }
  EXPECT_FALSE(fs::exists(home_.home() / "usage-limits-cache.json"));
  EXPECT_TRUE(standin_.requests().empty());
}

TEST_F(LiveLimits, CodexSendsItsHeadersInOrderAndIsAskedOncePerFreshness) {
  sign_in_codex(R"({"access_token":"codex-token","account_id":"acct-7"})");
  standin_.answer(kCodexPath, kCodexAnswer);
  auto got = fetch("codex");
  ASSERT_EQ(got.status, LimitStatus::ok()) << got.status.reason;
  ASSERT_EQ(got.windows.size(), 2u);
  EXPECT_EQ(got.windows[0], (LimitWindow{"Session", 62.5, 37.5, 1767225600, 18000, std::nullopt}));
  EXPECT_EQ(got.windows[1], (LimitWindow{"Weekly", 88, 12, 1767300000, 604800, "250"}));

  auto reqs = standin_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, kCodexPath);
  std::vector<std::pair<std::string, std::string>> named;
  for (const auto& h : reqs[0].headers)
    if (h.first != "Host") named.push_back(h);
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{
                       {"Authorization", "Bearer codex-token"},
                       {"Accept", "application/json"},
                       {"User-Agent", "codex-cli"},
                       {"ChatGPT-Account-Id", "acct-7"}}));

  // Within 120 s the cached copy answers; forced, the provider is asked.
  now_ += 119;
  EXPECT_EQ(fetch("codex"), got);
  EXPECT_EQ(asked(kCodexPath), 1u);
  EXPECT_EQ(fetch("codex", true), got);
  EXPECT_EQ(asked(kCodexPath), 2u);
  now_ += 120;
  (void)fetch("codex");
  EXPECT_EQ(asked(kCodexPath), 3u);

  // Without an account id the header is left out altogether.
  sign_in_codex(R"({"access_token":"codex-token"})");
  (void)fetch("codex", true);
  auto last = standin_.requests().back();
  for (const auto& h : last.headers) EXPECT_NE(h.first, "ChatGPT-Account-Id");

  // The file holds the entry: fetched_at, no retry_after, the reading.
  auto file = base::read_file(home_.home() / "usage-limits-cache.json");
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file->starts_with(R"({"codex":{"fetched_at":)" + std::to_string(now_) + R"(,"retry_after":null,"limits":{"agent":"codex",)"))
      << *file;
}

TEST_F(LiveLimits, CodexFallsBackToItsSessionWindowsAndTheLastGoodReading) {
  const std::vector<LimitWindow> session = {{"Session", 70, 30, 1767225600, 18000, std::nullopt}};
  // Not signed in: the sign-in text, or the session windows, cached as good.
  auto none = fetch("codex");
  EXPECT_EQ(none.status, LimitStatus::unavailable("Sign in to Codex with ChatGPT to view live limits"));
  EXPECT_FALSE(cache_.get("codex"));
  auto from_logs = fetch("codex", false, session);
  EXPECT_EQ(from_logs, (ProviderLimits{"codex", session, LimitStatus::ok()}));
  ASSERT_TRUE(cache_.get("codex"));

  // The file a real `codex login --with-api-key` writes holds no ChatGPT
  // token.
  const auto codex = testing::test_agent_bin("codex");
  if (fs::exists(codex)) {
    const fs::path codex_home = home_.user() / ".codex";
    fs::create_directories(codex_home);
    platform::ProcessSetup setup;
    setup.argv = {codex.string(), "login", "--with-api-key"};
    setup.env = {{"CODEX_HOME", codex_home.string()}, {"HOME", home_.user().string()}};
    auto login = platform::run_capture(setup, "sk-test-key\n", std::chrono::seconds(120));
    ASSERT_TRUE(login.ok() && login->status.code == 0) << (login.ok() ? login->err : login.error().full());
    ASSERT_TRUE(fs::exists(codex_home / "auth.json"));
  } else {
    ASSERT_FALSE(testing::test_packages_required()) << "codex is not installed";
    write(home_.user() / ".codex" / "auth.json", R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-test-key"})");
  }
  env_.set("CODEX_HOME", std::nullopt);
  EXPECT_FALSE(codex_read_credentials());
  now_ += 1000;
  EXPECT_EQ(fetch("codex"), from_logs);  // the failure gives way to the last good reading
  EXPECT_TRUE(standin_.requests().empty());

  // A 200 without a usable window and no session windows.
  sign_in_codex(R"({"access_token":"t"})");
  standin_.answer(kCodexPath, R"({"status":200,"body":{"rate_limit":{"primary_window":{"used_percent":"5"}}}})");
  LiveLimitsCache fresh(home_.root() / "other-cache.json");
  LiveLimitsContext ctx{&fresh, [this] { return now_; }};
  EXPECT_EQ(run_async(fetch_live_limits(ctx, "codex", std::nullopt, false)).status,
            LimitStatus::unavailable("No active Codex rate-limit window"));
  EXPECT_EQ(run_async(fetch_live_limits(ctx, "codex", std::vector<LimitWindow>{}, false)).status,
            LimitStatus::unavailable("No active Codex rate-limit window"));
}

TEST_F(LiveLimits, ClaudeRateLimitHonoursRetryAfter) {
  sign_in_claude();
  struct Case {
    std::optional<std::string> header;
    int64_t wait;
  };
  const Case cases[] = {{"5", 30},     {"3600", 300}, {"-10", 30}, {"+120", 120}, {" 45 ", 45},
                        {"Wed, 21 Oct 2026 07:28:00 GMT", 60}, {"1.5", 60}, {std::nullopt, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    LiveLimitsCache cache(home_.root() / "cache-429.json");
    LiveLimitsContext ctx{&cache, [this] { return now_; }};
    std::string headers = c.header ? R"([["Retry-After",)" + base::codec::to_json(*c.header).value() + "]]" : "[]";
    standin_.answer(kClaudePath, R"({"status":429,"headers":)" + headers + R"(,"body":{}})");
    auto first = run_async(fetch_live_limits(ctx, "claude", std::nullopt, false));
    EXPECT_EQ(first, (ProviderLimits{"claude", {},
                                     LimitStatus::unavailable(
                                         "Claude quota API is temporarily rate-limited \u2014 try again shortly")}));
    EXPECT_EQ(cache.get("claude"), (CachedProviderLimits{now_, now_ + c.wait, std::nullopt}));
    // Even forced, nothing is sent before the wait is over.
    const size_t before = asked(kClaudePath);
    int64_t later = now_ + c.wait - 1;
    LiveLimitsContext ctx_later{&cache, [later] { return later; }};
    auto second = run_async(fetch_live_limits(ctx_later, "claude", std::nullopt, true));
    EXPECT_EQ(second.status, LimitStatus::unavailable(rate_limited_message()));
    EXPECT_EQ(asked(kClaudePath), before);
    fs::remove(home_.root() / "cache-429.json");
  }
  EXPECT_EQ(rate_limited_message().size(), 59u);
}

TEST_F(LiveLimits, ClaudeRateLimitKeepsTheLastReadingAndItsWait) {
  sign_in_claude();
  standin_.answer(kClaudePath, kClaudeAnswer);
  auto good = fetch("claude");
  ASSERT_EQ(good.status, LimitStatus::ok()) << good.status.reason;
  ASSERT_EQ(good.windows.size(), 2u);
  EXPECT_EQ(good.windows[0], (LimitWindow{"Session", 60, 40, 1767225600, 18000, std::nullopt}));
  auto headers = standin_.requests()[0].headers;
  std::vector<std::string> names;
  for (const auto& h : headers)
    if (h.first != "Host") names.push_back(h.first + ": " + h.second);
  EXPECT_EQ(names, (std::vector<std::string>{"Authorization: Bearer claude-token",
                                             "anthropic-beta: oauth-2025-04-20", "Accept: application/json"}));

  standin_.answer(kClaudePath, R"({"status":429,"headers":[["Retry-After","200"]],"body":{}})");
  now_ += 181;
  EXPECT_EQ(fetch("claude"), good);
  auto entry = cache_.get("claude");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->retry_after, now_ + 200);
  EXPECT_EQ(entry->limits, good);
  // During the wait the reading answers, forced or not, and nothing is sent.
  const size_t sent = asked(kClaudePath);
  now_ += 199;
  EXPECT_EQ(fetch("claude", true), good);
  EXPECT_EQ(asked(kClaudePath), sent);
  EXPECT_EQ(cache_.get("claude")->retry_after, entry->retry_after);
}

TEST_F(LiveLimits, AnswersThatGoWrongEndAsTextsOrTheLastGoodReading) {
  write(home_.user() / ".gemini" / "oauth_creds.json", R"({"access_token":"g-token","refresh_token":"r"})");
  struct Case {
    std::string reply;  // the stand-in's answer, as its JSON
    std::string text;  // a prefix of the status text
  };
  const Case cases[] = {
      {R"({"status":500,"body":{}})", "Gemini quota API returned HTTP 500"},
      {R"({"status":401,"body":{}})", "Gemini quota API returned HTTP 401"},
      {R"({"status":429,"headers":[["Retry-After","5"]],"body":{}})", "Gemini quota API returned HTTP 429"},
      {R"({"status":200,"raw":true,"body":"<html>not json</html>"})", "expected value"},
      {R"({"status":200,"size":5242880})", "the answer is larger than 4 MiB"},
      {R"({"status":302,"headers":[["Location","/elsewhere"]],"body":{}})", "Gemini quota API returned HTTP 302"},
      {R"({"status":200,"body":{"buckets":"none"}})", "No active Gemini quota buckets"},
      {R"({"status":200,"body":{"buckets":[{"remainingFraction":"0.5"}]}})", "No active Gemini quota buckets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    standin_.answer(kGeminiPath, c.reply);
    auto got = fetch("gemini", true);
    EXPECT_EQ(got.status.kind, LimitStatus::Kind::Unavailable);
    EXPECT_TRUE(got.status.reason.starts_with(c.text)) << got.status.reason;
    EXPECT_TRUE(got.windows.empty());
  }
  EXPECT_FALSE(cache_.get("gemini"));
  EXPECT_EQ(asked("/elsewhere"), 0u);  // a redirect is not followed
  for (const auto& r : standin_.requests()) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "{}");
  }

  // One good answer; every later failure shows it instead.
  standin_.answer(kGeminiPath, R"({"status":200,"body":{"buckets":[)"
                               R"({"modelId":"m-pro","remainingFraction":0.5},)"
                               R"({"modelId":"m-flash","remainingFraction":0.8,"resetTime":"2026-01-01T00:00:00Z"},)"
                               R"({"modelId":"m-flash","remainingFraction":0.3}]}})");
  auto good = fetch("gemini", true);
  ASSERT_EQ(good.status, LimitStatus::ok()) << good.status.reason;
  EXPECT_EQ(good.windows, (std::vector<LimitWindow>{{"Daily \u00B7 m-flash", 30, 70, std::nullopt, 86400, std::nullopt},
                                                    {"Daily \u00B7 m-pro", 50, 50, std::nullopt, 86400, std::nullopt}}));
  standin_.answer(kGeminiPath, R"({"status":500,"body":{}})");
  now_ += 100000;
  EXPECT_EQ(fetch("gemini"), good);
}

TEST_F(LiveLimits, AnAnswerSlowerThanEightSecondsIsANetworkError) {
  sign_in_codex(R"({"access_token":"t"})");
  standin_.answer(kCodexPath, R"({"status":200,"delay":20,"body":{}})");
  auto start = std::chrono::steady_clock::now();
  auto got = fetch("codex");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(got.status.reason.starts_with("Network error: ")) << got.status.reason;
  EXPECT_GE(took, std::chrono::seconds(7));
  EXPECT_LT(took, std::chrono::seconds(19));
}

TEST_F(LiveLimits, TokensGoOnlyToHttpsOrThisComputer) {
  sign_in_codex(R"({"access_token":"secret-token"})");
  for (const char* base : {"http://example.com", "ftp://127.0.0.1", "http://10.0.0.1:80", "not a url"}) {
    SCOPED_TRACE(base);
    env_.set("MIRVANE_USAGE_CODEX_BASE", std::string(base));
    auto got = fetch("codex", true);
    EXPECT_EQ(got.status,
              LimitStatus::unavailable(
                  "Network error: the usage API address must use https unless it is on this computer"));
  }
  EXPECT_TRUE(standin_.requests().empty());
  env_.set("MIRVANE_USAGE_CODEX_BASE", "http://localhost:" + standin_.base().substr(17));
  standin_.answer(kCodexPath, kCodexAnswer);
  EXPECT_EQ(fetch("codex", true).status, LimitStatus::ok());
}

TEST_F(LiveLimits, HttpsProvidersAreVerifiedAgainstTrustedAuthorities) {
  sign_in_codex(R"({"access_token":"secret-token"})");
  testing::TestPki pki(home_.root());
  testing::UsageApiStandIn signed_by_ca(home_.root() / "tls-standin", pki.dir / "server.pem", pki.dir / "server.key");
  testing::UsageApiStandIn self_signed(home_.root() / "other-standin", pki.dir / "other.pem", pki.dir / "other.key");
  signed_by_ca.answer(kCodexPath, kCodexAnswer);
  self_signed.answer(kCodexPath, kCodexAnswer);
  // The system's authorities do not know the test CA: nothing is sent.
  env_.set("SSL_CERT_FILE", std::nullopt);
  env_.set("SSL_CERT_DIR", std::nullopt);
  env_.set("MIRVANE_USAGE_CODEX_BASE", signed_by_ca.base());
  auto got = fetch("codex", true);
  EXPECT_TRUE(got.status.reason.starts_with("Network error: ")) << got.status.reason;
  EXPECT_TRUE(signed_by_ca.requests().empty());

  // Trusting only the test CA, a certificate it did not sign is refused
  // before the token goes, and its own server answers over https.
  env_.set("SSL_CERT_FILE", pki.ca().string());
  env_.set("MIRVANE_USAGE_CODEX_BASE", self_signed.base());
  got = fetch("codex", true);
  EXPECT_TRUE(got.status.reason.starts_with("Network error: ")) << got.status.reason;
  EXPECT_TRUE(self_signed.requests().empty());
  env_.set("MIRVANE_USAGE_CODEX_BASE", signed_by_ca.base());
  got = fetch("codex", true);
  EXPECT_EQ(got.status, LimitStatus::ok()) << got.status.reason;
  EXPECT_EQ(got.windows.size(), 2u);
  const auto sent = signed_by_ca.requests();
  ASSERT_EQ(sent.size(), 1u);
  const auto& headers = sent[0].headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      std::pair<std::string, std::string>("Authorization", "Bearer secret-token")),
            headers.end());
}

TEST_F(LiveLimits, CacheFileSurvivesDamageAndConcurrentWriters) {
  const fs::path file = home_.root() / "shared-cache.json";
  write(file, "{not json");
  {
    LiveLimitsCache cache(file);
    EXPECT_FALSE(cache.get("codex"));
    cache.put("claude", {5, 35, std::nullopt});
  }
  auto text = base::read_file(file);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"claude":{"fetched_at":5,"retry_after":35,"limits":null}})");
  // An entry without fetched_at spoils the whole file.
  write(file, R"({"claude":{"fetched_at":5},"codex":{"retry_after":1}})");
  EXPECT_FALSE(LiveLimitsCache(file).get("claude"));
  write(file, R"({"claude":{"fetched_at":5}})");
  EXPECT_EQ(LiveLimitsCache(file).get("claude"), (CachedProviderLimits{5, std::nullopt, std::nullopt}));
  EXPECT_FALSE(LiveLimitsCache(file).get("Claude"));

  // Two processes storing at once: the file always parses.
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = ::fork();
    if (pid == 0) {
      LiveLimitsCache cache(file);
      for (int i = 0; i < 200; ++i) cache.put(k ? "codex" : "zari", {i, std::nullopt, std::nullopt});
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  bool always = true;
  for (int i = 0; i < 200; ++i) {
    auto t = base::read_file(file);
    using Entries = std::map<std::string, CachedProviderLimits>;
    if (t.ok() && !base::codec::from_json<Entries>(*t).ok()) always = false;
  }
  for (pid_t pid : kids) (void)platform::wait_child(pid);
  EXPECT_TRUE(always);
  using Entries = std::map<std::string, CachedProviderLimits>;
  EXPECT_TRUE(base::codec::from_json<Entries>(base::read_file(file).value()).ok());
}

}  // namespace
}  // namespace mirvane::core
