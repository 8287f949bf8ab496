/*
 * Compares the whole JSON text of the `computer.permissions` reply before and after the stored
 * policy is changed, inside a temporary home. The texts are matched exactly, so the order of the
 * reply's keys is checked too.
 */
#include "core/hub/actor/methods_computer.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "core/links/policy/policy.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

std::string permissions() {
  auto reply = computer_method("computer.permissions", codec::Value::object());
  // A helper that returns a value cannot use the `ASSERT_` macros, so each check is followed by a
  // return that keeps a missing reply from being read.
  EXPECT_TRUE(reply.has_value());
  if (!reply) return {};
  auto* value = std::get_if<codec::Value>(&*reply);
  EXPECT_NE(value, nullptr);
  if (!value) return {};
  codec::TextWriter w;
  w.value(*value);
  return w.take();
}

// The permissions are the stored policy's, read at each call: the switch
// and the lists of computer use as the policy commands left them.
TEST(ComputerMethods, PermissionsAnswerFromTheStoredPolicy) {
  testing::TempHome home;
  std::filesystem::create_directories(home.home());
  const std::string note = R"("note":"Computer Use is currently supported on macOS only."})";
  EXPECT_EQ(permissions(), R"({"supported":false,"enabled":false,"accessibility":false,"screen_recording":false,)"
                           R"("auto_allow_apps":false,"allowed_apps":[],"blocked_apps":[],)" + note);
  // Each patch changes one setting and must succeed, since the second comparison needs all four.
  for (const char* patch : {R"({"computer_use_enabled":true})", R"({"allow_app":"com.example.Notes"})",
                            R"({"block_app":"com.example.Mail"})", R"({"computer_auto_allow_apps":true})"})
    ASSERT_TRUE(automation_policy_update(codec::parse(patch).value()).ok()) << patch;
  EXPECT_EQ(permissions(), R"({"supported":false,"enabled":true,"accessibility":false,"screen_recording":false,)"
                           R"("auto_allow_apps":true,"allowed_apps":["com.example.Notes"],)"
                           R"("blocked_apps":["com.example.Mail"],)" + note);
}

}  // namespace
}  // namespace mirvane::core
