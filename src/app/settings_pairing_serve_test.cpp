// The Settings window's device operations against two real `mirvane serve`
// processes in a namespace with only `lo`: B's Devices page copies an
// authorization code, A's connect panel pastes it ("Asked {name}…" with the
// security code), B's page lists the request with the same code and
// accepts it, and A's panel turns to connected on its next check. Then a
// third device C asks A and withdraws by closing its panel while asked:
// C's pending pairing is gone.
#include "base/files.h"
#include "desktop/settings/service_settings_calls.h"
#include "settings_calls_testing.h"
#include "desktop/settings/settings.h"
#include "net_namespace.h"
#include "peer_pairing.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <thread>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using desktop::Settings;
using desktop::SettingsPage;
using testing::ChildEnv;
using testing::ServeChild;
using testing::TempHome;

// One desktop's Settings entity on the service of `env`: calls run inline,
// timers wait in a queue that the test runs (after their delay).
struct Desktop {
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::vector<std::string> copied;
  desktop::Keymap keymap{std::nullopt};
  std::unique_ptr<Settings> settings;
  explicit Desktop(const ChildEnv& env, const fs::path& root) {
    auto calls = testing::inline_settings_calls(env, root);
    desktop::SettingsDesktop d;
    d.copy_text = [this](const std::string& t) { copied.push_back(t); };
    d.after = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      timers.emplace_back(delay, std::move(fn));
    };
    settings = std::make_unique<Settings>(std::move(calls), keymap, std::move(d));
  }
  // Runs the timers due now, after their delay.
  void tick() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& [delay, fn] : due) {
      std::this_thread::sleep_for(delay);
      fn();
    }
  }
};

TEST(SettingsPairingServe, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  TempHome a, b;
  const fs::path bin = testing::tailscale_stand_in(a.root());
  fs::create_directories(b.home());
  const ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin);
  ServeChild serve_a(a, env_a), serve_b(b, env_b);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_b.wait_ready()) << serve_b.err();
  Desktop da(env_a, a.root()), db(env_b, b.root());
  da.settings->select_page(SettingsPage::Devices);
  db.settings->select_page(SettingsPage::Devices);

  db.settings->copy_invite_code();
  ASSERT_EQ(db.copied.size(), 1u) << db.settings->device_error().value_or("");
  const std::string code = db.copied[0];
  ASSERT_TRUE(code.starts_with("mirvane1.")) << code;
  EXPECT_TRUE(db.settings->invite_copied());

  da.settings->open_pairing();
  da.settings->pair_with_code("  " + code + "\n");
  ASSERT_TRUE(da.settings->pairing());
  ASSERT_TRUE(da.settings->pairing()->request)
      << da.settings->pairing()->error.value_or("") << serve_a.err() << serve_b.err();
  const desktop::PairRequest asked = *da.settings->pairing()->request;
  EXPECT_FALSE(da.settings->pairing_done());

  // B's next state lists A's request with the same security code.
  std::optional<desktop::PairRequest> incoming;
  ASSERT_TRUE(testing::poll_until([&] {
    db.settings->load_account_state();
    const auto& state = db.settings->device_state();
    if (state && !state->requests.empty()) incoming = state->requests[0];
    return incoming.has_value();
  })) << db.settings->device_error().value_or("");
  EXPECT_EQ(incoming->code, asked.code);

  // Not accepted yet: A's check keeps the panel asked.
  da.tick();
  EXPECT_FALSE(da.settings->pairing_done());
  db.settings->accept_request(incoming->public_key);
  EXPECT_FALSE(db.settings->device_error()) << *db.settings->device_error();
  ASSERT_TRUE(testing::poll_until([&] {
    da.tick();
    return da.settings->pairing_done();
  })) << serve_a.err() << serve_b.err();
  // Done closes without withdrawing.
  da.settings->close_pairing();
  auto check = codec::Value::object();
  check.set("key", codec::Value(asked.public_key));
  auto still = testing::service_call_as(env_a, "devices.check", check);
  ASSERT_TRUE(still.ok()) << still.error().full();
  EXPECT_TRUE(still->is_bool() && still->as_bool());

  // A's device list shows B, paired.
  ASSERT_TRUE(testing::poll_until([&] {
    da.settings->refresh_devices();
    for (const auto& d : da.settings->devices().devices)
      if (d.peer && !d.peer->pending && d.peer->public_key == asked.public_key) return true;
    return false;
  })) << da.settings->devices().failure;

  // C asks A with a code of A's and withdraws by closing its panel while
  // asked.
  TempHome c;
  fs::create_directories(c.home());
  const ChildEnv env_c = testing::peer_device_env(c, bin);
  ServeChild serve_c(c, env_c);
  ASSERT_TRUE(serve_c.wait_ready()) << serve_c.err();
  Desktop dc(env_c, c.root());
  dc.settings->select_page(SettingsPage::Devices);
  da.settings->copy_invite_code();
  ASSERT_EQ(da.copied.size(), 1u);
  dc.settings->open_pairing();
  dc.settings->pair_with_code(da.copied[0]);
  ASSERT_TRUE(dc.settings->pairing() && dc.settings->pairing()->request)
      << (dc.settings->pairing() ? dc.settings->pairing()->error.value_or("") : "closed");
  ASSERT_TRUE(testing::poll_until([&] {
    da.settings->load_account_state();
    return da.settings->device_state() && !da.settings->device_state()->requests.empty();
  }));
  const std::string withdrawn = dc.settings->pairing()->request->public_key;
  auto pending_on_c = [&] {
    dc.settings->refresh_devices();
    for (const auto& d : dc.settings->devices().devices)
      if (d.peer && d.peer->pending && d.peer->public_key == withdrawn) return true;
    return false;
  };
  EXPECT_TRUE(pending_on_c()) << dc.settings->devices().failure;
  dc.settings->close_pairing();
  EXPECT_FALSE(dc.settings->pairing());
  EXPECT_FALSE(dc.settings->device_error()) << *dc.settings->device_error();
  EXPECT_FALSE(pending_on_c());
}

TEST(SettingsPairingServe, TwoDesktopsPairByPastedCode) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("SettingsPairingServe.InNamespace");
}

}  // namespace
}  // namespace mirvane
