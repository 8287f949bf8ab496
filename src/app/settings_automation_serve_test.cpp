// The Automation page's state against a real `mirvane serve`: the load
// reads this computer's policy, browser status and permissions; switches
// and revokes go to the service, which writes automation.json, and the
// returned policy is the one shown; a device the service does not know
// shows its routing error and keeps the defaults; without a service this
// computer's own file is read.
#include "core/links/control_socket/control_client.h"
#include "core/links/policy/policy.h"
#include "desktop/settings/service_settings_calls.h"
#include "settings_calls_testing.h"
#include "desktop/settings/settings.h"
#include "base/codec/codec.h"
#include "base/files.h"
#include "scoped_env.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane {
namespace {

namespace codec = base::codec;
using testing::ChildEnv;
using testing::ServeChild;
using testing::TempHome;

// The page's calls reach the service of the home this process's
// environment names.
std::shared_ptr<desktop::ServiceSettingsCalls> calls_for(const std::filesystem::path& root) {
  return testing::inline_settings_calls(
      [](std::string_view method, const codec::Value& params) { return core::local_service_call(method, params); },
      root);
}

core::Policy stored_policy(const TempHome& home) {
  auto text = base::read_file(home.home() / "automation.json");
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().full());
  if (!text.ok()) return {};
  auto policy = codec::from_json<core::Policy>(*text);
  EXPECT_TRUE(policy.ok()) << *text;
  return policy.ok() ? *policy : core::Policy{};
}

TEST(SettingsAutomationServe, SwitchesAndRevokesAreSavedInAutomationJsonAndReadBack) {
  TempHome home;
  ChildEnv env = testing::child_env(home);
  env["MIRVANE_PEER_PORT"] = "0";
  ServeChild serve(home, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  testing::ScopedEnv scoped;
  for (const char* name : {"MIRVANE_HOME", "HOME", "XDG_CONFIG_HOME"}) scoped.set(name, env.at(name));

  desktop::Keymap keymap{std::nullopt};
  auto calls = calls_for(home.root());
  desktop::Settings settings(calls, keymap);
  desktop::SettingsAutomation& a = settings.automation();

  settings.select_page(desktop::SettingsPage::Automation);
  ASSERT_TRUE(a.loaded());
  EXPECT_EQ(a.error(), std::nullopt);
  ASSERT_TRUE(a.browser_status().has_value());
  ASSERT_TRUE(a.permissions().has_value());
  // Linux: no computer use here.
  EXPECT_FALSE(desktop::permissions_view(a.permissions()).supported);
  EXPECT_FALSE(a.policy().browser_use_enabled);

  a.set_switch("browser_use_enabled", true);
  EXPECT_FALSE(a.busy());
  EXPECT_FALSE(a.error()) << *a.error();
  EXPECT_TRUE(a.policy().browser_use_enabled);
  EXPECT_TRUE(stored_policy(home).browser_use_enabled);
  a.set_switch("computer_auto_allow_apps", true);
  EXPECT_TRUE(stored_policy(home).computer_auto_allow_apps);

  // Allowed entries made elsewhere (here: the same method), then revoked
  // from the page.
  for (const char* key : {"allow_site", "allow_app"}) {
    codec::Value change = codec::Value::object();
    change.set(key, codec::Value(key == std::string("allow_site") ? "https://docs.example.org/a" : "Safari"));
    a.update(std::move(change));
  }
  EXPECT_EQ(a.policy().allowed_sites, std::vector<std::string>{"https://docs.example.org"});
  EXPECT_EQ(a.policy().allowed_apps, std::vector<std::string>{"Safari"});
  a.revoke_site("https://docs.example.org");
  EXPECT_EQ(a.notice(), "Revoked https://docs.example.org");
  a.revoke_app("Safari");
  const core::Policy stored = stored_policy(home);
  EXPECT_TRUE(stored.allowed_sites.empty());
  EXPECT_TRUE(stored.allowed_apps.empty());
  EXPECT_EQ(a.policy(), stored);

  // A fresh page reads the same policy back.
  desktop::Settings again(calls, keymap);
  again.select_page(desktop::SettingsPage::Automation);
  EXPECT_EQ(again.automation().policy(), stored);

  // A device the service does not know: its error, the defaults kept.
  again.automation().select_device("no-such-device");
  ASSERT_TRUE(again.automation().loaded());
  auto routed = core::device_rpc_call("no-such-device", "automation.config", codec::Value::object(), std::nullopt);
  ASSERT_FALSE(routed.ok());
  EXPECT_EQ(again.automation().error(), routed.error().full());
  EXPECT_EQ(again.automation().policy(), core::Policy{});

  // Without a service (a home where none runs), this computer's own file,
  // and no error of it.
  TempHome quiet;
  std::filesystem::create_directories(quiet.home());
  ASSERT_TRUE(base::write_file_atomic(quiet.home() / "automation.json", codec::to_json(stored.to_json_value()).value()).ok());
  for (const auto& [name, value] : testing::child_env(quiet))
    if (name == "MIRVANE_HOME" || name == "HOME" || name == "XDG_CONFIG_HOME") scoped.set(name.c_str(), value);
  desktop::Settings alone(calls, keymap);
  alone.select_page(desktop::SettingsPage::Automation);
  ASSERT_TRUE(alone.automation().loaded());
  EXPECT_EQ(alone.automation().policy(), stored);
  // The error shown is the browser status's: the policy's is not shown.
  auto direct = core::device_rpc_call(std::nullopt, "browser.status", codec::Value::object(), std::nullopt);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(alone.automation().error(), direct.error().full());
  EXPECT_FALSE(alone.automation().browser_status().has_value());
}

}  // namespace
}  // namespace mirvane
