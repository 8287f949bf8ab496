// The settings families of the desktop backend on a real `mirvane serve`:
// a method aimed at another device needs an `admin_` name, and
// connectors.copy_local needs a device, before anything else is tried.
#include "base/codec/codec.h"
#include "core/control/control_client.h"
#include "core/control/control_protocol.h"
#include "mirvane_child.h"

#include <gtest/gtest.h>

namespace mirvane {
namespace {

namespace codec = base::codec;

TEST(SettingsFamiliesOnService, AdminNamesAndCopyLocalChecks) {
  testing::TempHome home;
  testing::CommandServe serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.log();
  struct Case {
    std::string method;
    std::string params;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"connectors.save", R"({"device":"box"})", "`connectors.save` is not available in this build yet"},
      {"connectors.admin_save", R"({"device":"box"})", "unknown desktop connector method 'connectors.admin_save'"},
      {"connectors.call_read", R"({"device":" box "})", "unknown desktop connector method 'connectors.call_read'"},
      {"jovix.remove", R"({"device":"box"})", "unknown desktop jovix method 'jovix.remove'"},
      {"brindlow.admin_save", R"({"device":"box"})", "unknown desktop brindlow method 'brindlow.admin_save'"},
      {"zari_bot.admin_save", R"({"device":"box"})", "unknown desktop zari_bot method 'zari_bot.admin_save'"},
      // A blank device is this device: served locally.
      {"zari_bot.admin_save", R"({"device":"   ","name":"Helper","webhook_url":"https://hooks.example/in"})",
       "Sign in with account.mirvane.app first."},
      {"brindlow.admin_set_enabled", R"({"device":"","enabled":true})", "Brindlow is not configured yet."},
      {"connectors.copy_local", R"({"device":"  "})", "device is required"},
      {"connectors.copy_local", R"({"device":"box"})", "`connectors.copy_local` is not available in this build yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    auto r = core::service_command(std::nullopt,
                                   core::command_desktop(c.method, codec::from_json<codec::Value>(c.params).value()));
    ASSERT_FALSE(r.ok()) << r.value();
    EXPECT_EQ(r.error().full(), c.error);
  }
}

}  // namespace
}  // namespace mirvane
