// The Automation page's state against a real `mirvane serve`: the load
// reads this computer's policy, browser status and permissions; switches
// and revokes go to the service, which writes automation.json, and the
// returned policy is the one shown; a device the service does not know
// shows its routing error and keeps the defaults; without a service this
// computer's own file is read.
#include "core/automation/policy.h"
#include "desktop/settings/service_settings_calls.h"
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

std::shared_ptr<desktop::ServiceSettingsCalls> calls_for(desktop::ServiceTransport transport,
                                                         const std::filesystem::path& root) {
  return std::make_shared<desktop::ServiceSettingsCalls>(
      std::move(transport), [](std::function<void()> job) { job(); }, [](std::function<void()> f) { f(); },
      root / "autostart" / "mirvane-desktop.desktop", "/usr/bin/mirvane");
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
  auto calls = calls_for(
      [env](std::string_view method, const codec::Value& params) {
        return testing::service_call_as(env, std::string(method), params);
      },
      home.root());
  desktop::Settings settings(calls, keymap);
  desktop::SettingsAutomation& a = settings.automation();

  settings.select_page(desktop::SettingsPage::Automation);
  ASSERT_TRUE(a.loaded());
  EXPECT_FALSE(a.error()) << *a.error();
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
  ASSERT_TRUE(again.automation().error().has_value());
  EXPECT_NE(again.automation().error()->find("no-such-device"), std::string::npos) << *again.automation().error();
  EXPECT_EQ(again.automation().policy(), core::Policy{});

  // Without a service, this computer's own file, and no error of it.
  auto offline = calls_for(
      [](std::string_view, const codec::Value&) -> base::Result<codec::Value> {
        return base::Error("the background service is not running");
      },
      home.root());
  desktop::Settings alone(offline, keymap);
  alone.select_page(desktop::SettingsPage::Automation);
  ASSERT_TRUE(alone.automation().loaded());
  EXPECT_EQ(alone.automation().policy(), stored);
  EXPECT_EQ(alone.automation().error(), "the background service is not running");
  EXPECT_FALSE(alone.automation().browser_status().has_value());
}

}  // namespace
}  // namespace mirvane
