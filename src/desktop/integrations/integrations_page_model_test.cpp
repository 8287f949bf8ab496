// The Integrations page's frame and its operations on the Settings entity:
// the load a drawn tab starts, the tab clicks, a device change that resets
// the tabs and drops the late replies of the old device, the connector and
// IM switches, and an IM account's binding and disconnect.
#include "desktop/integrations/integrations_page_model.h"
#include "desktop/integrations/scripted_service_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::ScriptedSettings;

// One account and its binding share the id "a1"; the tests pass either list or "[]" to build the
// overview they need.
constexpr std::string_view kAccounts = R"([{"id":"a1","channel":"telegram","status":"active"}])";
constexpr std::string_view kBindings = R"([{"account_id":"a1","channel":"telegram","target_id":"b1"}])";

// Follows two tabs from no data through a failed load, and for IM Channels on to a good one,
// counting the queued jobs after each draw or click. A queued job stands for a load that has
// started but has no reply yet.
TEST(IntegrationsPageModel, TheDrawnTabLoadsOnceAndOnlyWithoutDataLoadOrError) {
  ScriptedSettings s;
  IntegrationsPageModel page(*s.settings);
  EXPECT_EQ(page.tab(), IntegrationsTab::Connectors);
  page.load_on_draw();
  page.load_on_draw();
  EXPECT_EQ(s.service.jobs.size(), 1u);  // the second draw sees the load running
  s.service.run();                        // unscripted: the overview and the config fail
  // One job makes both calls, which is why the count above is 1 and not 2.
  EXPECT_EQ(s.service.methods(), (std::vector<std::string>{"connectors.overview", "connectors.config"}));
  ASSERT_TRUE(page.tab_state(IntegrationsTab::Connectors).error);
  page.load_on_draw();
  EXPECT_TRUE(s.service.jobs.empty()) << "an error is not retried by drawing";

  // Clicking Connectors does not retry either; the IM tab with an error
  // and no data does.
  page.click_tab(IntegrationsTab::Connectors);
  EXPECT_TRUE(s.service.jobs.empty());
  // IM Channels has no data yet, so this first click loads it. No reply is scripted, so the tab is
  // left with an error for the next click to retry.
  page.click_tab(IntegrationsTab::ImChannels);
  s.service.run();
  EXPECT_EQ(s.service.methods().back(), "jovix.overview");
  EXPECT_TRUE(page.tab_state(IntegrationsTab::ImChannels).error);
  page.click_tab(IntegrationsTab::ImChannels);
  // The earlier run emptied the queue, so this one job is the retry.
  EXPECT_EQ(s.service.jobs.size(), 1u);
  s.service.answer("jovix.overview", testing::jovix_overview(kAccounts, kBindings));
  s.service.run();
  EXPECT_TRUE(page.tab_state(IntegrationsTab::ImChannels).has_data);
  page.click_tab(IntegrationsTab::ImChannels);
  EXPECT_TRUE(s.service.jobs.empty()) << "data present: no load";
  EXPECT_EQ(s.settings->integrations_tab(), IntegrationsTab::ImChannels);
}

// A source's own state and load replace the entity's reading, and the busy check alone decides
// whether the picker can be used.
TEST(IntegrationsPageModel, AGivenTabSourceIsReadAndLoadedInsteadOfTheEntity) {
  ScriptedSettings s;
  IntegrationsPageModel page(*s.settings);
  // Without a Cloud Agent page the tab has nothing to load.
  page.click_tab(IntegrationsTab::CloudAgent);
  // The click above made Cloud Agent the shown tab, and `load_on_draw` looks only at that one.
  page.load_on_draw();
  EXPECT_TRUE(s.service.jobs.empty());
  int loads = 0;
  IntegrationsTabState state;
  // Both callbacks hold references to the test's variables. The load sets `loading`, so the second
  // draw finds a load running and `loads` stays at 1.
  page.set_tab_source(IntegrationsTab::CloudAgent,
                      IntegrationsTabSource{[&] { return state; }, [&] { ++loads, state.loading = true; }});
  page.load_on_draw();
  page.load_on_draw();
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(page.tab_state(IntegrationsTab::CloudAgent).loading);

  bool busy = true;
  page.set_busy([&] { return busy; });
  EXPECT_FALSE(page.device_picker_enabled());
  busy = false;
  EXPECT_TRUE(page.device_picker_enabled());
}

// Covers what a change of device must clear, what it must start again, and that a reply to the old
// device's request cannot slip in afterwards.
TEST(IntegrationsPageModel, ADeviceChangeResetsTheTabsAndDropsTheOldDevicesReplies) {
  ScriptedSettings s;
  IntegrationsPageModel page(*s.settings);
  s.service.answer("jovix.overview", testing::jovix_overview(kAccounts, kBindings));
  s.settings->reload_im_channels();
  s.service.run();
  // Leaves a question open, so that the reset has one to clear.
  s.settings->ask_im_disconnect("a1");
  ASSERT_TRUE(s.settings->im_overview());

  // A load for this computer is on its way when the page moves to studio.
  s.service.answer("jovix.overview", testing::jovix_overview("[]", "[]"));
  s.settings->reload_im_channels();
  // Takes the job out of the queue by hand, so that it can finish after the device has changed.
  auto late = std::move(s.service.jobs.front());
  s.service.jobs.pop_front();
  page.pick_device(std::string("studio"));
  EXPECT_FALSE(s.settings->im_overview());
  EXPECT_FALSE(s.settings->im_confirm_disconnect());
  // This is the load for studio, started by the pick itself. The old reply must not end it, which
  // is checked again after `late` runs.
  EXPECT_TRUE(s.settings->im_loading());
  late();
  EXPECT_FALSE(s.settings->im_overview()) << "the reply for this computer is dropped";
  EXPECT_TRUE(s.settings->im_loading()) << "and changes nothing";
  s.service.run();
  // Each tab's load asked for studio.
  for (const char* method : {"connectors.overview", "jovix.overview"})
    EXPECT_EQ(s.service.params_of(method), R"({"device":"studio"})") << method;
  // Counts the requests so far; a second reset for the same device would add to them.
  const size_t asked = s.service.asked.size();
  page.pick_device(std::string("studio"));
  s.service.run();
  EXPECT_EQ(s.service.asked.size(), asked) << "the same device again changes nothing";
}

// Goes through the switch's four outcomes in turn: off, on, refused, and answered too late.
TEST(IntegrationsPageModel, TheConnectorSwitchStoresTheConfigAndReloadsWhenOn) {
  ScriptedSettings s;
  s.service.answer("connectors.overview", testing::pelluro_overview("cloud", true, true));
  s.settings->connectors_page_load();
  s.service.run();

  // The reply carries only the config, yet the overview held by the entity shows the new value
  // without being fetched again.
  s.service.answer("connectors.set_enabled", testing::pelluro_config("cloud", false));
  s.settings->set_connectors_enabled(false);
  s.service.run();
  EXPECT_EQ(s.service.params_of("connectors.set_enabled"), R"({"enabled":false})");
  EXPECT_FALSE(s.settings->connectors_overview()->config.enabled);
  EXPECT_EQ(s.service.methods().back(), "connectors.set_enabled") << "off: no reload";

  // Switching on makes two requests, so both replies have to be scripted before the run.
  s.service.answer("connectors.set_enabled", testing::pelluro_config("cloud", true));
  s.service.answer("connectors.overview", testing::pelluro_overview("cloud", true, true));
  s.settings->set_connectors_enabled(true);
  s.service.run();
  EXPECT_EQ(s.service.methods().back(), "connectors.overview") << "on: the overview again";
  EXPECT_TRUE(s.settings->connectors_overview()->config.enabled);

  s.service.fail("connectors.set_enabled", "no account");
  s.settings->set_connectors_enabled(false);
  s.service.run();
  EXPECT_EQ(s.settings->connectors_error(), "no account");
  // The refused switch leaves the stored value as it was, still on from the step before.
  EXPECT_TRUE(s.settings->connectors_overview()->config.enabled);

  // A switch reply for a device no longer shown changes nothing.
  s.service.answer("connectors.set_enabled", testing::pelluro_config("cloud", false));
  s.settings->set_connectors_enabled(false);
  // The queue was empty before the switch, so its front is the switch's own job. It is held back
  // until the page has moved to studio.
  auto late = std::move(s.service.jobs.front());
  s.service.jobs.pop_front();
  s.settings->select_integrations_device(std::string("studio"));
  late();
  // The move cleared the overview; the late reply must neither bring one back nor leave an error.
  EXPECT_FALSE(s.settings->connectors_overview());
  EXPECT_FALSE(s.settings->connectors_error());
}

// The replies to a binding and to a disconnect are whole overviews that take the place of the held
// one, so no separate reload is scripted. The picked device "peer:mac" must be named in the
// requests.
TEST(IntegrationsPageModel, BindingAndDisconnectReplaceTheOverview) {
  ScriptedSettings s;
  s.settings->select_integrations_device(std::string("peer:mac"));
  s.service.answer("jovix.overview", testing::jovix_overview(kAccounts, "[]"));
  s.settings->reload_im_channels();
  s.service.run();

  // `target_kind`, `owner_only` and `enabled` are not set here; the request below still carries
  // them, as "bot", true and true.
  core::jovix::SaveBindingInput input;
  input.account_id = "a1";
  input.channel = "telegram";
  input.label = "a1";
  input.target_id = "b1";
  s.service.answer("jovix.save_binding", testing::jovix_overview(kAccounts, kBindings));
  s.settings->save_im_binding(input);
  s.service.run();
  EXPECT_EQ(s.service.params_of("jovix.save_binding"),
            R"({"account_id":"a1","channel":"telegram","label":"a1","target_id":"b1","target_kind":"bot",)"
            R"("owner_only":true,"enabled":true,"device":"peer:mac"})");
  // The overview loaded before had no bindings, so this one came with the save's reply.
  EXPECT_EQ(s.settings->im_overview()->bindings.size(), 1u);

  // A link held for a1 is forgotten with the account.
  s.service.answer("jovix.create_link", R"({"token":"t","url":"https://t.me/ada_bot?start=t","expiresAt":9999999999999})");
  s.settings->im_channels_create_link("a1", true);
  s.service.run();
  ASSERT_TRUE(s.settings->pairing_links().contains("a1"));

  s.settings->ask_im_disconnect("a1");
  EXPECT_EQ(s.settings->im_confirm_disconnect(), "a1");
  // The failure comes first, to show that the account's link outlives a refused disconnect.
  s.service.fail("jovix.disconnect_account", "gateway is restarting");
  s.settings->disconnect_im_account("a1");
  // The question goes away as soon as the disconnect is asked for, before any reply.
  EXPECT_FALSE(s.settings->im_confirm_disconnect());
  s.service.run();
  EXPECT_EQ(s.settings->im_error(), "gateway is restarting");
  EXPECT_TRUE(s.settings->pairing_links().contains("a1"));

  // The second try succeeds: it clears the earlier error, sets the notice, and drops the link held
  // for a1.
  s.service.answer("jovix.disconnect_account", testing::jovix_overview("[]", "[]"));
  s.settings->disconnect_im_account("a1");
  s.service.run();
  EXPECT_EQ(s.service.params_of("jovix.disconnect_account"), R"({"account_id":"a1","device":"peer:mac"})");
  EXPECT_FALSE(s.settings->im_error());
  EXPECT_EQ(s.settings->im_notice(), "IM channel disconnected.");
  EXPECT_TRUE(s.settings->im_overview()->accounts.empty());
  EXPECT_FALSE(s.settings->pairing_links().contains("a1"));
}

}  // namespace
}  // namespace mirvane::desktop
