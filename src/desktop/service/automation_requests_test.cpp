/*
 * Exercises the automation requests against a recording fake instead of a real device. The fake
 * turns each call into one line of text (device, method, parameters as JSON) and replies from a
 * table keyed by method name. Comparing the whole log with the expected lines checks the target,
 * the order and the exact parameters together, and the returned results show how replies and
 * errors come through.
 */
#include "desktop/service/automation_requests.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

std::string dump(const codec::Value& v) { return codec::to_json(v).value(); }

struct Calls {
  std::vector<std::string> log;
  // A method with no entry here is answered with an empty object, so a test sets up only the
  // replies it cares about.
  std::map<std::string, base::Result<codec::Value>> answers;

  // The returned function keeps a pointer to this object, so the Calls must outlive it.
  DeviceRpc rpc() {
    return [this](const std::optional<std::string>& device, std::string_view method,
                  const codec::Value& params) -> base::Result<codec::Value> {
      log.push_back(device.value_or("-") + " " + std::string(method) + " " + dump(params));
      auto it = answers.find(std::string(method));
      if (it == answers.end()) return codec::Value::object();
      return it->second;
    };
  }
};

TEST(AutomationRequests, LoadMakesAllThreeCallsWhateverTheEarlierOnesGave) {
  Calls c;
  c.answers.emplace("automation.config", base::Result<codec::Value>(base::Error("device is offline")));
  auto s = load_automation_state(c.rpc(), std::nullopt);
  EXPECT_EQ(c.log, (std::vector<std::string>{"- automation.config {}", "- browser.status {}",
                                             R"(- computer.permissions {"request":false})"}));
  ASSERT_FALSE(s.policy.ok());
  EXPECT_EQ(s.policy.error().full(), "device is offline");
  EXPECT_TRUE(s.browser.ok());
  EXPECT_TRUE(s.permissions.ok());

  // Emplace leaves an existing key alone, so the old answer has to go before a new one for the
  // same method can take effect.
  c.answers.clear();
  c.answers.emplace("automation.config", codec::parse(R"({"browser_use_enabled":true,"allowed_sites":"x"})"));
  s = load_automation_state(c.rpc(), "peer:1");
  // The call itself succeeded here; reading its reply as a policy is what failed, and the browser
  // part is unaffected.
  ASSERT_FALSE(s.policy.ok());
  EXPECT_EQ(s.policy.error().full(), R"(invalid type: string "x", expected a sequence)");
  EXPECT_TRUE(s.browser.ok());

  c.answers.clear();
  c.answers.emplace("automation.config", codec::parse(R"({"browser_use_enabled":true,"allowed_sites":["a.example"]})"));
  s = load_automation_state(c.rpc(), "peer:1");
  ASSERT_TRUE(s.policy.ok());
  EXPECT_TRUE(s.policy->browser_use_enabled);
  EXPECT_EQ(s.policy->allowed_sites, std::vector<std::string>{"a.example"});
}

TEST(AutomationRequests, EachRequestSendsItsParameters) {
  Calls c;
  EXPECT_TRUE(enable_browser_use(c.rpc(), "peer:1").ok());
  // The caller's object goes as it is, key order included.
  EXPECT_TRUE(save_automation_settings(c.rpc(), std::nullopt, codec::parse(R"({"z":1,"a":[2]})").value()).ok());
  EXPECT_TRUE(computer_use_permissions(c.rpc(), std::nullopt, true).ok());
  EXPECT_EQ(c.log, (std::vector<std::string>{R"(peer:1 automation.config {"browser_use_enabled":true})",
                                             R"(- automation.config {"z":1,"a":[2]})",
                                             R"(- computer.permissions {"request":true})"}));
}

}  // namespace
}  // namespace mirvane::desktop
