// Our Standard Webhooks signatures judged by the reference library (npm
// `standardwebhooks`, installed by scripts/install-deps): the webhook call
// of a bot entry verifies under each form of secret and fails once its body
// is changed, and our signature of any message equals the library's.
#include "core/links/webhook_bots/formats.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "platform/process.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

// One form of secret under test, in our spelling and in the library's.
struct Secret {
  std::string stored;  // as the settings keep it
  std::string reference;  // as the library is given it
  // Copied into the plan beside the secret; set for the case whose text isn't Base64.
  bool raw = false;
};

// Compares names exactly, including case. An absent header gives an empty string, which then fails
// verification.
std::string header(const base::http::Request& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

// Adds the quotes and escapes, so the result can be pasted into the plan as a JSON value.
std::string json_text(std::string_view s) {
  std::string out;
  codec::append_json_string(out, s);
  return out;
}

// Skips the test when the library isn't installed, or fails it where the packages are required.
// judge writes the plan to a file, runs the Node script on it and parses what the script prints.
class StandardWebhooks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::test_package_installed("standardwebhooks")) return;
    if (testing::test_packages_required()) FAIL() << "standardwebhooks is not installed (scripts/install-deps)";
    GTEST_SKIP() << "standardwebhooks is not installed (scripts/install-deps)";
  }

  // The library's answers to the plan.
  codec::Value judge(const std::string& plan) {
    const fs::path file = home.root() / "plan.json";
    EXPECT_TRUE(base::write_file_atomic(file, plan).ok());
    platform::ProcessSetup setup;
    setup.argv = {"node", (fs::path(MIRVANE_SOURCE_DIR) / "src/core/links/webhook_bots/standard_webhooks_check.cjs").string(),
                  testing::test_agents_dir().string(), file.string()};
    auto r = platform::run_capture(setup, {}, std::chrono::seconds(120));
    EXPECT_TRUE(r.ok());
    // A fatal assertion can't be used in a function that returns a value, so failures are recorded
    // and an empty value is returned. The test body then stops at its own check for the two answer
    // lists.
    if (!r.ok()) return {};
    EXPECT_EQ(r->status.code, 0) << r->out << r->err;
    auto v = codec::parse_value(r->out);
    EXPECT_TRUE(v.ok()) << r->out << r->err;
    return v.ok() ? v.value() : codec::Value();
  }

  testing::TempHome home;
};

TEST_F(StandardWebhooks, TheReferenceLibraryAcceptsOurCallsAndSignsAsWeDo) {
  // Base64 of 32 bytes, 44 characters long.
  const std::string key = base::base64_encode("0123456789abcdef0123456789abcdef");
  // The first three forms stand for the same key bytes: with the prefix, with white space around
  // it, and without the prefix. The last is used as plain text.
  const std::vector<Secret> secrets = {
      {"whsec_" + key, "whsec_" + key, false},
      {"  whsec_" + key + "\n", "whsec_" + key, false},  // kept with white space around it
      {key, key, false},
      {"plain secret, not Base64!", "plain secret, not Base64!", true},
  };
  TurnTicket ticket{"r1", "https://relay.example/cb", "ct", ""};
  const std::string payload = zari_bot_payload(ticket, "mirvane:1:2", "Helper", "Hello — ünïcode ✓",
                                               {{"user", "earlier"}, {"assistant", "reply"}});
  std::string verify = "[", sign = "[";
  std::vector<std::string> ours;
  for (size_t i = 0; i < secrets.size(); ++i) {
    const Secret& s = secrets[i];
    BotEntry entry{"gb_1", "Helper", "", "https://hooks.example/in", AuthMode::standard_webhooks, 0};
    // Uses the current time because the library refuses timestamps too far from its own clock.
    auto call = zari_bot_webhook_request(entry, s.stored, payload, zari_bot_message_id(), zari_bot_timestamp_now());
    ASSERT_EQ(call.body, payload);
    const std::string headers = "{\"webhook-id\":" + json_text(header(call, "webhook-id")) +
                                ",\"webhook-timestamp\":" + json_text(header(call, "webhook-timestamp")) +
                                ",\"webhook-signature\":" + json_text(header(call, "webhook-signature")) + "}";
    const std::string common = "\"secret\":" + json_text(s.reference) + ",\"raw\":" + (s.raw ? "true" : "false");
    if (i) verify += ",";
    verify += "{" + common + ",\"headers\":" + headers + ",\"body\":" + json_text(call.body) + "}";
    // The same call with one byte of its body changed.
    std::string changed = call.body;
    // The length stays the same, so only the signature can reveal the change.
    changed.back() = ' ';
    verify += ",{" + common + ",\"headers\":" + headers + ",\"body\":" + json_text(changed) + "}";
    // A fixed message, long ago: signing needs no clock.
    if (i) sign += ",";
    sign += "{" + common + ",\"id\":\"msg_2f1\",\"timestamp\":\"1700000000\",\"payload\":" + json_text(payload) + "}";
    // Signed with the stored form, while the plan gives the library the reference form; equal
    // signatures show that both lead to the same key.
    ours.push_back(zari_bot_sign_standard_webhooks(s.stored, "msg_2f1", "1700000000", payload));
  }
  const codec::Value answer = judge("{\"verify\":" + verify + "],\"sign\":" + sign + "]}");
  const codec::Value* verified = answer.find("verified");
  const codec::Value* signatures = answer.find("signatures");
  ASSERT_TRUE(verified && signatures);
  // Each secret adds two calls to verify, so four secrets give eight answers: the genuine call at
  // 2 * i and the changed one right after it.
  ASSERT_EQ(verified->as_array().size(), 2 * secrets.size());
  ASSERT_EQ(signatures->as_array().size(), secrets.size());
  for (size_t i = 0; i < secrets.size(); ++i) {
    SCOPED_TRACE(secrets[i].stored);
    // Null means that the library accepted the call; anything else is printed as the reason.
    EXPECT_TRUE(verified->as_array()[2 * i].is_null()) << codec::to_json(verified->as_array()[2 * i]).value();
    EXPECT_FALSE(verified->as_array()[2 * i + 1].is_null());
    EXPECT_EQ(signatures->as_array()[i].as_string(), ours[i]);
  }
}

}  // namespace
}  // namespace mirvane::core
