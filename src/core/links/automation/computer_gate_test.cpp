#include "core/links/automation/computer_gate.h"

#include "base/files.h"
#include "core/links/policy/policy.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

class ComputerGate : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(home_.home()); }
  void store(std::string_view text) {
    ASSERT_TRUE(base::write_file_atomic(automation_policy_path(), text).ok());
  }
  base::Result<codec::Value> call(const std::string& params) {
    return testing::run_async(computer_call_method(*codec::parse_value(params)));
  }
  testing::TempHome home_;
  testing::ScopedEnv env_;
};

TEST_F(ComputerGate, ThisSystemRefusesEveryStepBeforeAnythingElse) {
  store(R"({"computer_use_enabled": true, "allowed_apps": ["com.apple.Safari"]})");
  for (const char* p : {R"({"action": "click", "args": {"app": "com.apple.Safari"}})",
                        R"({"action": "nonsense"})"}) {
    auto r = call(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "Computer Use requires macOS") << p;
  }
}

TEST_F(ComputerGate, WithComputerUseTheSwitchAndTheActionComeFirst) {
  env_.set("MIRVANE_TEST_COMPUTER_USE", "1");
  auto off = call(R"({"action": "click", "args": {"app": "Safari"}})");
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.error().full(),
            "computer_use_disabled: Computer Use is turned off. Enable it in Settings → Automation "
            "or run `mirvane computer enable`.");
  store(R"({"computer_use_enabled": true, "blocked_apps": ["com.example.App"]})");
  auto unknown = call(R"({"action": "wave"})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().full(), "unknown computer action `wave`");
  // A resolution remembered for the application: the daemon is not asked,
  // and the policy's block holds against any letter case.
  app_resolve_cache_put("blocked one", "COM.EXAMPLE.APP", "Example");
  auto blocked = call(R"({"action": "click", "args": {"app": " Blocked One "}})");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().full(),
            "app_blocked: Example (COM.EXAMPLE.APP) is blocked by Mirvane automation policy");
  auto by_id = call(R"({"tool": "computer_click", "args": {"app": "com.example.app"}})");
  ASSERT_FALSE(by_id.ok());
  EXPECT_EQ(by_id.error().full(),
            "app_blocked: Example (COM.EXAMPLE.APP) is blocked by Mirvane automation policy");
}

TEST(ComputerActions, CommandWordsAndFullNames) {
  struct Case {
    const char* action;
    const char* tool;
  };
  for (const Case& c : {Case{"apps", "computer_list_apps"}, Case{"list-apps", "computer_list_apps"},
                        Case{"state", "computer_get_state"}, Case{"open", "computer_open_app"},
                        Case{"set-value", "computer_set_value"}, Case{"drag", "computer_drag"},
                        Case{"steps", "computer_steps"}, Case{"computer_key", "computer_key"}}) {
    auto t = computer_tool_for_action(c.action);
    ASSERT_TRUE(t.ok()) << c.action;
    EXPECT_EQ(*t, c.tool);
  }
  EXPECT_FALSE(computer_tool_for_action("Click").ok());
  EXPECT_FALSE(computer_tool_for_action("computer_wave").ok());
}

TEST_F(ComputerGate, AppsAllowedByPolicyOrSessionGrant) {
  store(R"({"allowed_apps": ["com.apple.Notes"], "blocked_apps": ["com.evil"]})");
  EXPECT_TRUE(automation_app_allowed("s1", " COM.APPLE.NOTES "));
  EXPECT_FALSE(automation_app_allowed("s1", "com.apple.Safari"));
  automation_grant_app("s1", "com.apple.Safari");
  EXPECT_TRUE(automation_app_allowed("s1", "com.apple.safari"));
  EXPECT_FALSE(automation_app_allowed("s2", "com.apple.Safari"));
  store(R"({"computer_auto_allow_apps": true, "allowed_apps": ["com.evil"], "blocked_apps": ["com.evil"]})");
  EXPECT_TRUE(automation_app_allowed("s2", "anything"));
  EXPECT_FALSE(automation_app_allowed("s2", "COM.EVIL"));
  // The grants are the process's, kept until the session is forgotten.
  automation_forget_session("s1");
  store(R"({"allowed_apps": ["com.apple.Notes"]})");
  EXPECT_FALSE(automation_app_allowed("s1", "com.apple.Safari"));
}

}  // namespace
}  // namespace mirvane::core
