// The readers of the providers' answers and the tools' outputs, case by
// case, and the credential files each provider's sign-in leaves.
#include "core/links/usage/antigravity_live_limits.h"
#include "core/links/usage/claude_live_limits.h"
#include "core/links/usage/codex_live_limits.h"
#include "core/links/usage/gemini_live_limits.h"
#include "core/links/usage/zari_live_limits.h"

#include "base/codec/parse.h"
#include "base/files.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using W = LimitWindow;
using Windows = std::vector<LimitWindow>;
constexpr auto none = std::nullopt;

base::codec::Value json(const std::string& text) {
  auto v = base::codec::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : base::codec::Value();
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(base::write_file_atomic(file, text).ok());
}

TEST(LiveLimitReaders, CodexUsageAnswer) {
  const int64_t now = 1000;
  struct Case {
    std::string answer;
    Windows want;
  };
  const Case cases[] = {
      {R"({"rate_limit":{"primary_window":{"used_percent":37.5,"limit_window_seconds":18000,"reset_after_seconds":600},)"
       R"("secondary_window":{"used_percent":12,"limit_window_seconds":604800,"reset_at":77}},"credits":{"balance":"250"}})",
       {W{"Session", 62.5, 37.5, 1600, 18000, none}, W{"Weekly", 88, 12, 77, 604800, "250"}}},
      // Without a secondary window the credits sit on the primary one.
      {R"({"rate_limit":{"primary_window":{"used_percent":130,"limit_window_seconds":43200}},"credits":{"unlimited":true,"balance":5}})",
       {W{"Session", 0, 100, none, 43200, "\u221E"}}},
      // A secondary that yields no window shows the credits nowhere.
      {R"({"rate_limit":{"primary_window":{"used_percent":-5,"limit_window_seconds":18000.0},"secondary_window":{}},"credits":{"balance":1234.0000004}})",
       {W{"Quota", 100, 0, none, none, none}}},
      {R"({"rate_limit":{"primary_window":{"used_percent":1,"limit_window_seconds":43201}},)"
       R"("additional_rate_limits":[{"limit_name":"N","rate_limit":{"secondary_window":{"used_percent":2,"limit_window_seconds":604800}}},)"
       R"({"limit_name":"","rate_limit":{"primary_window":{"used_percent":3}}},{"limit_name":5,"rate_limit":null},)"
       R"({"limit_name":7,"rate_limit":{"primary_window":{"used_percent":4,"reset_at":"1"}}}],"credits":{"balance":0}})",
       {W{"Quota", 99, 1, none, 43201, none}, W{"Weekly \u00B7 N", 98, 2, none, 604800, none},
        W{"Quota", 97, 3, none, none, none}, W{"Quota", 96, 4, none, none, none}}},
      {"[]", {}},
      {"null", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(codex_parse_usage(json(c.answer), now), c.want);
  }
}

TEST(LiveLimitReaders, ClaudeUsageAnswer) {
  struct Case {
    std::string answer;
    Windows want;
  };
  const Case cases[] = {
      {R"({"five_hour":null,"seven_day":{"utilization":40}})", {W{"Weekly", 60, 40, none, 604800, none}}},
      {R"({"five_hour":{"utilization":100.4,"resets_at":"2025-06-01T12:00:00+02:00"},)"
       R"("seven_day_beta":{"utilization":1},"seven_day_alpha":{"utilization":2,"resets_at":1748772000000},)"
       R"("seven_day_":{"utilization":3},"seven_day_null":null,"seven_day_opus_max":{"utilization":4}})",
       {W{"Session", 0, 100, 1748772000, 18000, none}, W{"Weekly \u00B7 ", 97, 3, none, 604800, none},
        W{"Weekly \u00B7 Alpha", 98, 2, 1748772000, 604800, none}, W{"Weekly \u00B7 Beta", 99, 1, none, 604800, none},
        W{"Weekly \u00B7 Opus Max", 96, 4, none, 604800, none}}},
      // The first character of each word by its full upper case, "ß" as "SS".
      {R"({"seven_day_été":{"utilization":6},"seven_day_ßig__x":{"utilization":5}})",
       {W{"Weekly · SSig  X", 95, 5, none, 604800, none}, W{"Weekly · Été", 94, 6, none, 604800, none}}},
      {R"({"extra_usage":{"is_enabled":true,"utilization":12,"used_credits":1234,"monthly_limit":5000}})",
       {W{"Extra usage", 88, 12, none, none, "$12.34 / $50"}}},
      {R"({"extra_usage":{"is_enabled":true,"utilization":12,"used_credits":0,"monthly_limit":2550}})",
       {W{"Extra usage", 88, 12, none, none, "$0.00 / $25.5"}}},
      {R"({"extra_usage":{"is_enabled":true,"utilization":12}})", {W{"Extra usage", 88, 12, none, none, none}}},
      {R"({"extra_usage":{"is_enabled":false,"utilization":12}})", {}},
      {R"({"five_hour":{"resets_at":1}})", {}},
      {"{}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(claude_parse_usage(json(c.answer)), c.want);
  }
  const std::pair<std::string, int64_t> waits[] = {
      {"120", 120}, {" 7 ", 7}, {"-5", -5}, {"+9", 9}, {"1.5", 60}, {"", 60}, {"+", 60},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 60}, {"99999999999999999999", 60}, {"\t3\t", 3}, {"3\x01", 60}};
  for (const auto& [text, secs] : waits) EXPECT_EQ(claude_retry_after_seconds(text), secs) << text;
}

TEST(LiveLimitReaders, ClaudeTokenOfTheLatestExpiry) {
  testing::TempHome home;
  testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (home.root() / "zorbel").string());
  env.set("CLAUDE_CONFIG_DIR", (home.root() / "config-dir").string());
  const fs::path own = home.user() / ".claude" / ".credentials.json";
  const fs::path isolated = home.root() / "zorbel" / "agents" / "claude" / ".credentials.json";
  const fs::path configured = home.root() / "config-dir" / ".credentials.json";
  EXPECT_FALSE(claude_read_access_token());
  write(own, R"({"claudeAiOauth":{"accessToken":"own","expiresAt":100}})");
  write(isolated, R"({"claudeAiOauth":{"accessToken":"isolated","expiresAt":200}})");
  EXPECT_EQ(claude_read_access_token(), "isolated");
  write(own, R"({"claudeAiOauth":{"accessToken":"own","expiresAt":300}})");
  EXPECT_EQ(claude_read_access_token(), "own");
  write(own, R"({"claudeAiOauth":{"accessToken":"own","expiresAt":200}})");
  EXPECT_EQ(claude_read_access_token(), "isolated");  // a tie goes to the later file
  write(configured, R"({"accessToken":"top","expiresAt":1000})");
  EXPECT_EQ(claude_read_access_token(), "top");
  // An empty nested token skips the file even beside a top-level one.
  write(configured, R"({"claudeAiOauth":{"accessToken":""},"accessToken":"top","expiresAt":1000})");
  EXPECT_EQ(claude_read_access_token(), "isolated");
}

TEST(LiveLimitReaders, CodexCredentialsInOrder) {
  testing::TempHome home;
  testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (home.root() / "zorbel").string());
  env.set("CODEX_HOME", (home.root() / "empty-codex-home").string());
  EXPECT_FALSE(codex_read_credentials());
  write(home.user() / ".codex" / "auth.json", R"({"tokens":{"access_token":"","account_id":"a"}})");
  write(home.root() / "zorbel" / "agents" / "codex" / "auth.json",
        R"({"tokens":{"access_token":"iso","account_id":""}})");
  auto c = codex_read_credentials();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->access_token, "iso");
  EXPECT_FALSE(c->account_id);
  write(home.user() / ".codex" / "auth.json", R"( {"tokens":{"access_token":"home","account_id":"a"}} )");
  c = codex_read_credentials();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->access_token, "home");
  EXPECT_EQ(c->account_id, "a");
}

TEST(LiveLimitReaders, GeminiQuotaBuckets) {
  struct Case {
    std::string answer;
    Windows want;
  };
  const Case cases[] = {
      {R"({"buckets":[{"modelId":"a","remainingFraction":0.3,"resetTime":1767225600000},{"modelId":"a","remainingFraction":0.8,"resetTime":5}]})",
       {W{"Daily \u00B7 a", 30, 70, 1767225600, 86400, none}}},
      {R"({"buckets":[{"modelId":"a","remainingFraction":0.5,"resetTime":"2026-01-01T00:00:00Z"},{"modelId":"a","remainingFraction":0.5}]})",
       {W{"Daily \u00B7 a", 50, 50, 1767225600, 86400, none}}},
      {R"({"buckets":[{"modelId":"b","remainingFraction":1.2},{"remainingFraction":-0.1},{"modelId":"","remainingFraction":1}]})",
       {W{"Daily \u00B7 ", 100, 0, none, 86400, none}, W{"Daily \u00B7 Daily", 0, 100, none, 86400, none},
        W{"Daily \u00B7 b", 100, 0, none, 86400, none}}},
      {R"({"buckets":{}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(gemini_quota_windows(json(c.answer)), c.want);
  }
}

TEST(LiveLimitReaders, AntigravityOutput) {
  EXPECT_EQ(agy_usage_windows(json(
                R"({"command":{"data":{"groups":[{"name":" Claude Models ","buckets":[)"
                R"({"remaining_fraction":0.25,"window":"5h","reset_time":1767225600000},)"
                R"({"remaining_fraction":1.4,"window":"monthly","reset_time":0},)"
                R"({"remaining_fraction":-0.1,"reset_time":"2026-01-01T00:00:00Z"},)"
                R"({"remaining_fraction":"0.5","window":"5h"},)"
                R"({"remaining_fraction":1,"name":"Flash","window":"","reset_time":1.5e9}]},)"
                R"({"name":"Gemini Pro and Flash Models","buckets":[{"remaining_fraction":0.5,"window":"weekly","reset_time":-5}]},)"
                R"({"name":7,"buckets":[{"remaining_fraction":0,"window":"5H"}]},{"name":"x","buckets":{}}]}}})")),
            (Windows{W{"5h \u00B7 Claude", 25, 75, 1767225600, 18000, none},
                     W{"monthly \u00B7 Claude", 100, 0, none, none, none},
                     W{"Quota \u00B7 Claude", 0, 100, 1767225600, none, none},
                     W{"Flash \u00B7 Claude", 100, 0, none, none, none},
                     W{"Weekly \u00B7 Gemini Pro & Flash", 50, 50, none, 604800, none},
                     W{"5H", 0, 100, none, none, none}}));
  EXPECT_TRUE(agy_usage_windows(json(R"({"data":{"groups":[]}})")).empty());

  const std::string doc = R"({"command":{"data":{"groups":[{"name":"G","buckets":[{"remaining_fraction":0.5,"window":"5h"}]}]}}})";
  struct Case {
    int code;
    std::string out, err, text;  // text empty: windows
  };
  const Case cases[] = {
      {0, "Loading quota...\n" + doc + "\n", "", ""},
      {0, "  " + doc + "  \n", "", ""},
      {0, "banner\n{\n  \"command\": {}\n}\n", "", "Invalid JSON from agy usage: "},
      {0, "", "", "Invalid JSON from agy usage: Empty response from agy usage"},
      {0, "no json here\n", "", "Invalid JSON from agy usage: Empty response from agy usage"},
      {0, R"({"command":{}})", "", "No active Antigravity quota buckets"},
      {3, doc, "", "agy usage failed"},
      {3, "", "\n  \n  quota service down  \r\nlater\n", "quota service down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out + "|" + c.err);
    auto r = agy_reading(c.code, c.out, c.err);
    if (c.text.empty()) {
      EXPECT_FALSE(r.failure);
      EXPECT_EQ(r.windows, (Windows{W{"5h \u00B7 G", 50, 50, none, 18000, none}}));
    } else {
      ASSERT_TRUE(r.failure);
      if (c.text.ends_with(": ")) {
        EXPECT_TRUE(r.failure->starts_with(c.text) && r.failure->size() > c.text.size()) << *r.failure;
        EXPECT_NE(*r.failure, "Invalid JSON from agy usage: Empty response from agy usage");
      } else {
        EXPECT_EQ(*r.failure, c.text);
      }
    }
  }
}

TEST(LiveLimitReaders, ZariBillingObject) {
  struct Case {
    std::string billing;
    Windows want;
  };
  const Case cases[] = {
      {R"({"creditUsagePercent":42,"currentPeriod":{"type":"USAGE_PERIOD_TYPE_MONTHLY","start":1000,"end":5000},"prepaidBalance":{"val":12.5}})",
       {W{"Monthly", 58, 42, 5000, 4000, "$12.50"}}},
      {R"({"creditUsagePercent":42,"currentPeriod":{"type":"USAGE_PERIOD_TYPE_MONTHLY"}})",
       {W{"Monthly", 58, 42, none, 2592000, none}}},
      {R"({"usedPercent":10,"creditUsagePercent":"x","currentPeriod":{"type":"USAGE_PERIOD_TYPE_DAILY","start":5000,"end":5000}})",
       {W{"Daily", 90, 10, 5000, 86400, none}}},
      // A period key present but unreadable does not fall back to the top level.
      {R"({"used_percent":150,"currentPeriod":{"start":null,"end":"2026-01-01T00:00:00Z"},"billingPeriodStart":1})",
       {W{"Weekly", 0, 100, 1767225600, 604800, none}}},
      {R"({"used_percent":5,"billingPeriodStart":"2025-12-31T00:00:00Z","billingPeriodEnd":1767225600000,"prepaidBalance":{"val":0}})",
       {W{"Weekly", 95, 5, 1767225600, 86400, none}}},
      {R"({"currentPeriod":{"type":"USAGE_PERIOD_TYPE_DAILY"}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.billing);
    EXPECT_EQ(zari_billing_windows(json(c.billing)), c.want);
  }
}

TEST(LiveLimitReaders, ZariLogsTheNewestBillingLine) {
  testing::TempHome home;
  testing::ScopedEnv env;
  const fs::path zari_home = home.root() / "zari-home";
  env.set("ZARI_HOME", zari_home.string());
  const fs::path agents = home.root() / "agents";
  auto line = [](int64_t ts, int used) {
    return R"({"ts":)" + std::to_string(ts) + R"(,"msg":"billing: fetched credits config","ctx":{"config":{"creditUsagePercent":)" +
           std::to_string(used) + "}}}\n";
  };
  const fs::path first = zari_home / "logs" / "unified.jsonl";
  const fs::path second = home.user() / ".zari" / "logs" / "unified.jsonl";
  EXPECT_FALSE(zari_log_limits(home.user(), agents));

  // The greatest ts of the file counts, wherever its line stands; broken
  // lines, other lines and lines without a percentage are passed over.
  struct Case {
    std::string log;
    int used;
  };
  const Case cases[] = {
      {line(200, 1) + line(100, 2), 1},
      {line(100, 2) + line(200, 1), 1},
      {line(300, 4) + line(100, 2) + "{\"msg\":\"billing: fetched credits config\", broken\n{\"msg\":\"other\"}\n", 4},
      // On a tie the later line.
      {line(300, 4) + line(300, 5), 5},
      {line(500, 1) + "{\"ts\":900,\"msg\":\"billing: fetched credits config\",\"ctx\":{}}\n", 1},
      // A missing ts counts as 0.
      {R"({"msg":"billing: fetched credits config","ctx":{"config":{"creditUsagePercent":6}}})" "\n" + line(1, 7), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    write(first, c.log);
    auto got = zari_log_limits(home.user(), agents);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[0].used_pct, c.used);
  }
  // Across homes the newest ts wins too, the later home on a tie.
  write(first, line(500, 1) + line(100, 2));
  write(second, line(500, 3));
  EXPECT_EQ(zari_log_limits(home.user(), agents)->at(0).used_pct, 3);
  write(second, line(499, 3));
  EXPECT_EQ(zari_log_limits(home.user(), agents)->at(0).used_pct, 1);

  // A 10 MiB log whose only billing line lies in its first 6 MiB gives
  // nothing; one in the last 4 MiB is read even when the cut splits a
  // character of the line before it.
  fs::remove(second);
  std::string big = line(700, 7) + std::string(6u << 20, 'x') + "\n";
  std::string filler = "\xC3\xA9\xC3\xA9\xC3\xA9\n";
  while (big.size() < (10u << 20)) big += filler;
  write(first, big);
  EXPECT_FALSE(zari_log_limits(home.user(), agents));
  big += line(800, 8);
  // Shift the cut into the middle of a two-byte character.
  write(first, big);
  for (int shift = 0; shift < 2; ++shift) {
    SCOPED_TRACE(shift);
    write(first, std::string(shift, 'y') + big);
    auto tail = zari_log_limits(home.user(), agents);
    ASSERT_TRUE(tail);
    EXPECT_EQ((*tail)[0].used_pct, 8);
  }
}

}  // namespace
}  // namespace mirvane::core
