/*
 * Checks what from_env makes of JOVIX_* settings: a filled config, or one exact error text. Each
 * case puts its variables in an Env map, lookup wraps that map as the function from_env calls, and
 * the result is compared field by field or by its error. The cases cover defaults, texts kept
 * verbatim, refused values, and which variable is reported when several are bad. The last test
 * covers the pod id and random hex helpers.
 */
#include "jovix/internal/config/config.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace jovix::config {
namespace {

using Env = std::map<std::string, std::string>;

// The closure holds its own copy of the map, so it stays valid after a braced temporary at the
// call site is gone. A missing name gives nullopt while a name set to nothing gives an empty
// string, which lets the tests exercise both cases.
EnvLookup lookup(const Env& env) {
  return [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// Runs the same expectations over an environment without variables and one with empty ones: an
// empty number, flag or duration must fall back to its default and not be reported as malformed.
TEST(FromEnv, DefaultsWhenUnsetOrEmpty) {
  for (const Env& env : {Env{}, Env{{"JOVIX_ADDR", ""},
                                    {"JOVIX_DATABASE_URL", ""},
                                    {"JOVIX_MAX_ACCOUNTS_PER_POD", ""},
                                    {"JOVIX_RUN_POLLERS", ""},
                                    {"JOVIX_RUN_DELIVERY", ""},
                                    {"JOVIX_WEBHOOK_ALLOW_PRIVATE", ""},
                                    {"JOVIX_MEDIA_TTL", ""},
                                    {"JOVIX_POD_ID", ""}}}) {
    auto c = from_env(lookup(env));
    ASSERT_TRUE(c.ok()) << c.error().full();
    EXPECT_EQ(c->addr, ":8790");
    EXPECT_EQ(c->database_url, "jovix.db");
    EXPECT_EQ(c->secret_key, "");
    EXPECT_EQ(c->max_per_pod, 1000);
    EXPECT_TRUE(c->run_pollers);
    EXPECT_TRUE(c->run_delivery);
    EXPECT_FALSE(c->webhook_allow_private);
    EXPECT_EQ(c->media_ttl, std::chrono::hours(24));
    // regex_match must cover the whole string, so exactly six lower-case hex digits have to follow
    // the last dash.
    EXPECT_TRUE(std::regex_match(c->pod_id, std::regex(".*-[0-9a-f]{6}"))) << c->pod_id;
    // The suffix is 7 characters, a dash and six digits: "box-0a1b2c" has 10, and its first 3 are
    // the host "box".
    EXPECT_EQ(c->pod_id.substr(0, c->pod_id.size() - 7), host_name());
  }
}

// Spaces around the address and the secret key must survive, so texts are not trimmed. The number
// takes a plus sign, and flags take short or capitalised spellings.
TEST(FromEnv, TakesTextsAsTheyStand) {
  auto c = from_env(lookup({{"JOVIX_ADDR", " 127.0.0.1:9 "},
                            {"JOVIX_DATABASE_URL", "postgres://u@h/db"},
                            {"JOVIX_SECRET_KEY", " k "},
                            {"JOVIX_PUBLIC_URL", "https://im.example"},
                            {"JOVIX_POD_ID", "pod-a"},
                            {"JOVIX_ILINK_BASE_URL", "http://127.0.0.1:1"},
                            {"JOVIX_ILINK_CDN_URL", "http://127.0.0.1:2"},
                            {"JOVIX_TELEGRAM_BASE_URL", "http://127.0.0.1:3"},
                            {"JOVIX_MAX_ACCOUNTS_PER_POD", "+7"},
                            {"JOVIX_RUN_POLLERS", "F"},
                            {"JOVIX_RUN_DELIVERY", "0"},
                            {"JOVIX_WEBHOOK_ALLOW_PRIVATE", "True"},
                            {"JOVIX_MEDIA_TTL", "36h"}}));
  ASSERT_TRUE(c.ok()) << c.error().full();
  EXPECT_EQ(c->addr, " 127.0.0.1:9 ");
  EXPECT_EQ(c->database_url, "postgres://u@h/db");
  EXPECT_EQ(c->secret_key, " k ");
  EXPECT_EQ(c->public_url, "https://im.example");
  EXPECT_EQ(c->pod_id, "pod-a");
  EXPECT_EQ(c->ilink_base_url, "http://127.0.0.1:1");
  EXPECT_EQ(c->cdn_base_url, "http://127.0.0.1:2");
  EXPECT_EQ(c->telegram_base_url, "http://127.0.0.1:3");
  EXPECT_EQ(c->max_per_pod, 7);
  EXPECT_FALSE(c->run_pollers);
  EXPECT_FALSE(c->run_delivery);
  EXPECT_TRUE(c->webhook_allow_private);
  // 36 hours are 36 × 3,600,000 = 129,600,000 ms. The cast fixes the unit of count(), whatever
  // unit the field is kept in.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(c->media_ttl).count(),
            129600000);
}

TEST(FromEnv, ValueErrors) {
  struct Case {
    Env env;
    std::string error;  // empty: accepted
  };
  // Zero and negatives fail as not positive, " 5" and "5x" because the whole text must be the
  // number, and the 20-digit value because it is out of range.
  const std::string kInt = "JOVIX_MAX_ACCOUNTS_PER_POD must be a positive integer";
  // Flag spellings are a fixed set, not case-insensitive: "TRUE" and "t" pass, "tRUE" does not.
  const std::string kPollers = "JOVIX_RUN_POLLERS must be true or false";
  // "24" lacks a unit and "1d" has an unknown one. "0s" and "-1h" are well-formed durations but
  // not positive, while "1ns" shows there is no higher minimum.
  const std::string kTtl = "JOVIX_MEDIA_TTL must be a duration like 24h";
  // The cases with several bad values pin the order of checks: account limit, pollers, delivery,
  // private webhooks, media TTL. Reordering them in from_env changes which message a user sees
  // first.
  const std::vector<Case> cases = {
      {{{"JOVIX_MAX_ACCOUNTS_PER_POD", "0"}}, kInt},
      {{{"JOVIX_MAX_ACCOUNTS_PER_POD", "-3"}}, kInt},
      {{{"JOVIX_MAX_ACCOUNTS_PER_POD", "ten"}}, kInt},
      {{{"JOVIX_MAX_ACCOUNTS_PER_POD", " 5"}}, kInt},
      {{{"JOVIX_MAX_ACCOUNTS_PER_POD", "5x"}}, kInt},
      {{{"JOVIX_MAX_ACCOUNTS_PER_POD", "99999999999999999999"}}, kInt},
      {{{"JOVIX_MAX_ACCOUNTS_PER_POD", "1"}}, ""},
      {{{"JOVIX_RUN_POLLERS", "yes"}}, kPollers},
      {{{"JOVIX_RUN_POLLERS", "tRUE"}}, kPollers},
      {{{"JOVIX_RUN_POLLERS", "TRUE"}}, ""},
      {{{"JOVIX_RUN_POLLERS", "t"}}, ""},
      {{{"JOVIX_RUN_DELIVERY", "maybe"}}, "JOVIX_RUN_DELIVERY must be true or false"},
      {{{"JOVIX_WEBHOOK_ALLOW_PRIVATE", "on"}},
       "JOVIX_WEBHOOK_ALLOW_PRIVATE must be true or false"},
      {{{"JOVIX_MEDIA_TTL", "0s"}}, kTtl},
      {{{"JOVIX_MEDIA_TTL", "24"}}, kTtl},
      {{{"JOVIX_MEDIA_TTL", "-1h"}}, kTtl},
      {{{"JOVIX_MEDIA_TTL", "1d"}}, kTtl},
      {{{"JOVIX_MEDIA_TTL", "1ns"}}, ""},
      // The first failing variable in the fixed order wins.
      {{{"JOVIX_MAX_ACCOUNTS_PER_POD", "abc"}, {"JOVIX_RUN_POLLERS", "maybe"}}, kInt},
      {{{"JOVIX_MEDIA_TTL", "x"}, {"JOVIX_RUN_DELIVERY", "x"}, {"JOVIX_RUN_POLLERS", "x"}},
       kPollers},
      {{{"JOVIX_MEDIA_TTL", "x"}, {"JOVIX_WEBHOOK_ALLOW_PRIVATE", "x"},
        {"JOVIX_RUN_DELIVERY", "x"}},
       "JOVIX_RUN_DELIVERY must be true or false"},
      {{{"JOVIX_MEDIA_TTL", "x"}, {"JOVIX_WEBHOOK_ALLOW_PRIVATE", "x"}},
       "JOVIX_WEBHOOK_ALLOW_PRIVATE must be true or false"},
  };
  for (const auto& c : cases) {
    auto got = from_env(lookup(c.env));
    std::string where;
    // Joins the variables into a label such as "JOVIX_MEDIA_TTL=24 ", so a failure in this loop
    // shows which case it came from.
    for (const auto& [k, v] : c.env) where += k + "=" + v + " ";
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << where << got.error().full();
    } else {
      // Must be fatal: the next line reads the error, which is there only when the result failed.
      ASSERT_FALSE(got.ok()) << where;
      EXPECT_EQ(got.error().full(), c.error) << where;
    }
  }
}

TEST(PodId, HostDashSixHexDigits) {
  EXPECT_TRUE(std::regex_match(make_pod_id("box"), std::regex("box-[0-9a-f]{6}")));
  // An empty host name still yields the dash and the digits.
  EXPECT_TRUE(std::regex_match(make_pod_id(""), std::regex("-[0-9a-f]{6}")));
  // Two draws of 24 random bytes match with a chance of 1 in 2^192, so equality means the source
  // repeats itself.
  EXPECT_NE(random_hex(24), random_hex(24));
  // The argument counts bytes, and each byte becomes two digits: 24 give 48.
  EXPECT_EQ(random_hex(24).size(), 48u);
}

}  // namespace
}  // namespace jovix::config
