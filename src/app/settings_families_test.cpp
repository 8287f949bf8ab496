// The settings families of the desktop backend on a real `mirvane serve`:
// a method aimed at another device needs an `admin_` name, and
// connectors.copy_local needs a device, before anything else is tried.
// Aimed at another device, they are answered by that device's service.
#include "base/codec/codec.h"
#include "core/links/connectors/pelluro_config.h"
#include "core/model/paths.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/control_socket/control_protocol.h"
#include "mirvane_child.h"
#include "scoped_env.h"
#include "serve_child.h"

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
      // Checked before anything is sent: this device has no custom server.
      {"connectors.copy_local", R"({"device":"box"})", "Configure a custom Pelluro server on this device first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    auto r = core::service_command(std::nullopt,
                                   core::command_desktop(c.method, codec::from_json<codec::Value>(c.params).value()));
    ASSERT_FALSE(r.ok()) << r.value();
    EXPECT_EQ(r.error().full(), c.error);
  }
}

// A desktop call to the service whose app home is `home`.
base::Result<std::string> desktop_call(const testing::TempHome& home, const std::string& method,
                                       const std::string& params) {
  testing::ScopedEnv env;
  env.set("MIRVANE_HOME", home.home().string());
  return core::service_command(std::nullopt,
                               core::command_desktop(method, codec::from_json<codec::Value>(params).value()));
}

TEST(SettingsFamiliesOnService, CallsNamingAnotherDeviceAreAnsweredThere) {
  testing::TempHome home_a, home_b;
  // a's custom connector server, on an address another device can reach.
  const std::string server = "https://connectors.example.test";
  {
    testing::ScopedEnv env;
    env.set("MIRVANE_HOME", home_a.home().string());
    ASSERT_TRUE(core::ensure_app_home().ok());
    ASSERT_TRUE(core::pelluro::pelluro_save_config({server, "key-a", "user-a", false}).ok());
  }
  testing::ServeChild b(home_b);
  ASSERT_TRUE(b.wait_ready()) << b.err();
  testing::ServeChild a(home_a, testing::follow_as_server_b(home_a, home_b));
  ASSERT_TRUE(a.wait_ready()) << a.err();

  // copy_local sends a's custom server to b, which stores it enabled.
  base::Result<std::string> copied = base::Error("not tried");
  ASSERT_TRUE(testing::poll_until([&] {
    copied = desktop_call(home_a, "connectors.copy_local", R"({"device":"ssh:b"})");
    return copied.ok();
  })) << copied.error().full() << a.err();
  auto on_b = desktop_call(home_b, "connectors.config", "{}");
  ASSERT_TRUE(on_b.ok()) << on_b.error().full();
  EXPECT_EQ(*copied, *on_b);
  auto config = codec::parse_value(*on_b);
  ASSERT_TRUE(config.ok() && config->find("base_url") && config->find("user_id")) << *on_b;
  EXPECT_EQ(config->find("base_url")->as_string(), server);
  EXPECT_EQ(config->find("user_id")->as_string(), "user-a");
  EXPECT_TRUE(config->find("enabled")->as_bool());
  // The key reached b, but no reply shows it.
  EXPECT_TRUE(config->find("has_api_key")->as_bool());
  EXPECT_EQ(copied->find("key-a"), std::string::npos) << *copied;
  // a's own settings are as they were.
  auto on_a = desktop_call(home_a, "connectors.config", "{}");
  ASSERT_TRUE(on_a.ok()) << on_a.error().full();
  EXPECT_FALSE(codec::parse_value(*on_a)->find("enabled")->as_bool()) << *on_a;
  // Named by its plain name with a device, a connector setting is b's.
  auto disabled = desktop_call(home_a, "connectors.set_enabled", R"({"device":"ssh:b","enabled":false})");
  ASSERT_TRUE(disabled.ok()) << disabled.error().full();
  EXPECT_FALSE(codec::parse_value(*desktop_call(home_b, "connectors.config", "{}"))->find("enabled")->as_bool());

  // The other families: b's answers and b's errors, as b gives them.
  auto overview = desktop_call(home_a, "zari_bot.overview", R"({"device":"ssh:b"})");
  ASSERT_TRUE(overview.ok()) << overview.error().full();
  EXPECT_EQ(*overview, *desktop_call(home_b, "zari_bot.overview", "{}"));
  auto refused = desktop_call(home_a, "brindlow.set_enabled", R"({"device":"ssh:b","enabled":true})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "Brindlow is not configured yet.");
}

}  // namespace
}  // namespace mirvane
