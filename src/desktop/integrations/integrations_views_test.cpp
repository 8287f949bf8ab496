// What the Connectors and IM Channels tabs show: the connector card's case
// and badge for each state of the load and the config, the gateway card's
// badge and hint, the IM rows built from an overview, the bind targets of a
// device, and what one IM row shows.
#include "desktop/integrations/integrations_views.h"
#include "desktop/integrations/scripted_service_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::json;
using testing::ScriptedSettings;

// Walks kIntegrationsTabs through the label lookup, so it fails if the enumerators, the tab array
// and the label table stop agreeing on order.
TEST(IntegrationsViews, TabsInOrderWithTheirLabels) {
  std::vector<std::string> labels;
  for (IntegrationsTab t : kIntegrationsTabs) labels.emplace_back(integrations_tab_label(t));
  EXPECT_EQ(labels, (std::vector<std::string>{"Connectors", "Cloud Agent", "Zari Bot", "IM Channels"}));
}

// Each case scripts the service's replies, starts a page load and checks the whole view, so a
// change to one rule also shows up in the fields it should leave alone.
TEST(IntegrationsViews, ConnectorsCardFollowsTheLoadAndTheConfig) {
  struct Case {
    const char* name;
    std::optional<std::string> device;
    // The overview's reply, none: it fails; the config's, none: it fails.
    std::optional<std::string> overview;
    std::optional<std::string> config;
    // False leaves the load pending: the service is not run after the page load starts, which is
    // how the Loading case is reached.
    bool answered;
    ConnectorsCase kind;
    std::string badge;
    Tone tone;
    bool retry, list, go_cloud;
  };
  using testing::pelluro_config;
  using testing::pelluro_overview;
  // The two sign-in cases differ only in the device, and the text and the button follow it.
  // "config only" against "both calls failed" shows that a failed overview alone does not lead to
  // RetryLoad: with the config's answer the card appears as not connected, with retry on.
  const std::vector<Case> cases = {
      {"first load", std::nullopt, pelluro_overview("cloud", true, true), {}, false, ConnectorsCase::Loading, "",
       Tone::Muted, false, false, false},
      {"both calls failed", std::nullopt, {}, {}, true, ConnectorsCase::RetryLoad, "", Tone::Muted, false, false, false},
      {"signed out here", std::nullopt, pelluro_overview("none", true, false), {}, true, ConnectorsCase::SignIn, "",
       Tone::Muted, false, false, true},
      {"signed out there", std::string("studio"), pelluro_overview("none", true, false), {}, true,
       ConnectorsCase::SignIn, "", Tone::Muted, false, false, false},
      {"switched off", std::nullopt, pelluro_overview("cloud", false, false), {}, true, ConnectorsCase::Card,
       "Disabled", Tone::Muted, false, false, false},
      {"connected", std::nullopt, pelluro_overview("custom", true, true), {}, true, ConnectorsCase::Card, "Connected",
       Tone::Success, false, true, false},
      {"not connected", std::nullopt, pelluro_overview("cloud", true, false), {}, true, ConnectorsCase::Card,
       "Not connected", Tone::Danger, true, false, false},
      {"config only", std::nullopt, {}, pelluro_config("cloud", true), true, ConnectorsCase::Card, "Not connected",
       Tone::Danger, true, false, false},
  };
  for (const Case& c : cases) {
    ScriptedSettings s;
    // The device is selected and the service run before the connector replies are scripted, so
    // that those replies serve the page load below.
    if (c.device) {
      s.settings->select_integrations_device(c.device);
      s.service.run();
    }
    if (c.overview)
      s.service.answer("connectors.overview", *c.overview);
    else
      s.service.fail("connectors.overview", "pelluro is down");
    if (c.config) s.service.answer("connectors.config", *c.config);
    s.settings->connectors_page_load();
    // Replies take effect only when the service runs; until then the settings still report a load
    // in progress.
    if (c.answered) s.service.run();
    const ConnectorsView v = connectors_view(*s.settings);
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.badge.text, c.badge) << c.name;
    EXPECT_EQ(v.badge.tone, c.tone) << c.name;
    EXPECT_EQ(v.retry, c.retry) << c.name;
    EXPECT_EQ(v.list, c.list) << c.name;
    EXPECT_EQ(v.go_cloud_account, c.go_cloud) << c.name;
    // The text is checked for sign-in cases only, and the expected one is chosen by go_cloud, just
    // as connectors_view picks both from the same condition.
    if (c.kind == ConnectorsCase::SignIn) {
      EXPECT_EQ(v.sign_in_text, c.go_cloud ? "Sign in in Cloud account to connect third-party services and use them in chat."
                                           : "Sign in to Cloud account on that device to enable Connectors.")
          << c.name;
    }
  }
}

// A reload over an overview that says connected: the badge must report the load, not the old
// connection, and retry must stay off while it runs.
TEST(IntegrationsViews, ConnectingWhileTheReloadRuns) {
  ScriptedSettings s;
  s.service.answer("connectors.overview", testing::pelluro_overview("cloud", true, true));
  s.settings->connectors_page_load();
  s.service.run();
  s.service.answer("connectors.overview", testing::pelluro_overview("cloud", true, true));
  // The service is deliberately not run after this second load, so the first overview is still
  // held while loading is true.
  s.settings->connectors_page_load();
  const ConnectorsView v = connectors_view(*s.settings);
  EXPECT_EQ(v.badge.text, "Connecting…");
  EXPECT_FALSE(v.retry);
}

TEST(IntegrationsViews, GatewayBadgeAndHint) {
  struct Case {
    bool binary_found, enabled, running;
    std::string version, badge;
    Tone tone;
    std::string hint_start;
  };
  const std::string standby_hint = "Each Bot or Group binds its own WeChat or Telegram channel";
  // The first case sets enabled and running too, proving that a missing binary outranks both in
  // badge and hint. The last two differ only in the version: without one, a running sidecar gets
  // the same hint as a standby one.
  const std::vector<Case> cases = {
      {false, true, true, "1.0", "Sidecar missing", Tone::Warning, "Place the `jovix` binary in ~/.mirvane/bin/jovix"},
      {true, false, false, "", "Disabled", Tone::Muted, standby_hint},
      {true, true, false, "", "Standby", Tone::Muted, standby_hint},
      {true, true, true, "", "Running", Tone::Success, standby_hint},
      {true, true, true, "1.4.0", "Running", Tone::Success, "Local jovix sidecar (1.4.0) — bind WeChat or Telegram"},
  };
  for (const Case& c : cases) {
    core::jovix::PublicConfig config;
    config.binary_found = c.binary_found;
    config.enabled = c.enabled;
    config.running = c.running;
    config.version = c.version;
    EXPECT_EQ(im_gateway_badge(config), (ToneText{c.badge, c.tone})) << c.badge << c.version;
    // Only the start is compared, which is enough to tell the three hints apart; the version case
    // also proves that "1.4.0" lands inside the parentheses.
    EXPECT_TRUE(im_gateway_hint(config).starts_with(c.hint_start)) << im_gateway_hint(config);
  }
  // A default config has no binary found, so it yields the install hint, compared here in full.
  EXPECT_EQ(im_gateway_hint(core::jovix::PublicConfig{}),
            "Place the `jovix` binary in ~/.mirvane/bin/jovix (or set MIRVANE_JOVIX_BIN) to enable local WeChat & "
            "Telegram channels.");
}

// Covers an account with two bindings, one with none, and a binding whose account is not listed.
TEST(IntegrationsViews, RowsPairAccountsWithTheirFirstBindingThenUnlistedBindings) {
  // The unlisted binding comes first in the input so that its place at the end of the rows is
  // proven. The a1 account has bindings to b1 and b2 in that order: b1 must be taken, and b2 must
  // not produce a row of its own.
  auto overview = base::codec::from_value<core::jovix::Overview>(json(testing::jovix_overview(
      R"([{"id":"a1","channel":"telegram"},{"id":"a2","channel":"wechat"}])",
      R"([{"account_id":"gone","channel":"telegram","label":"Old"},{"account_id":"a1","channel":"telegram","target_id":"b1"},
          {"account_id":"a1","channel":"telegram","target_id":"b2"}])")));
  ASSERT_TRUE(overview.ok()) << overview.error().full();
  const auto rows = im_channel_rows(*overview);
  // Asserted rather than expected, because the lines below index up to rows[2] and must not run on
  // a shorter vector.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].account->id, "a1");
  EXPECT_EQ(rows[0].binding->target_id, "b1");
  EXPECT_EQ(rows[1].account->id, "a2");
  EXPECT_FALSE(rows[1].binding);
  EXPECT_FALSE(rows[2].account);
  EXPECT_EQ(rows[2].binding->account_id, "gone");
  EXPECT_TRUE(im_channel_rows(std::nullopt).empty());
}

// An absent device and an explicit null must both count as this computer, as b1 and b3 show, while
// "studio" selects only its own records.
TEST(IntegrationsViews, TargetsAreTheDevicesBotsThenItsGroups) {
  MirrorState state;
  state.store.bots = {json(R"({"id":"b1","name":"Ada"})"), json(R"({"id":"b2","name":"Bo","device":"studio"})"),
                      json(R"({"id":"b3","name":"Cy","device":null})")};
  state.store.groups = {json(R"({"id":"g1","name":"Team"})"), json(R"({"id":"g2","name":"Far","device":"studio"})")};
  // Order is part of the comparison: b1 and b3 keep their stored order with b2 left out, and the
  // group follows the bots.
  EXPECT_EQ(im_channel_targets(&state, std::nullopt),
            (std::vector<ImChannelTarget>{{"bot", "b1", "Ada"}, {"bot", "b3", "Cy"}, {"group", "g1", "Team"}}));
  EXPECT_EQ(im_channel_targets(&state, std::string("studio")),
            (std::vector<ImChannelTarget>{{"bot", "b2", "Bo"}, {"group", "g2", "Far"}}));
  EXPECT_TRUE(im_channel_targets(nullptr, std::nullopt).empty());
  EXPECT_EQ(im_target_label({"group", "g1", "Team"}), "Group · Team");
}

// The first part checks display for accounts, bindings and both together; the second follows an
// unbound account through to the binding that would be saved.
TEST(IntegrationsViews, WhatARowShows) {
  const std::vector<ImChannelTarget> targets = {{"bot", "b1", "Ada"}, {"group", "g1", "Team"}};
  struct Case {
    const char* name;
    std::optional<std::string> account, binding;
    std::string title, status, target;
    Tone tone;
    // Empty means that no target is checked, which differs from 0, the index of the first target.
    std::optional<size_t> checked;
    bool paired, pair;
  };
  // Fields left out of the JSON test the record defaults: a binding without target_kind still
  // matches the bot b1, and one without owner_only still offers pairing. Titles fall from label to
  // external id to account id. A listed account without a status shows an empty one, while
  // "standby" appears only where the row has no account.
  const std::vector<Case> cases = {
      {"unbound telegram", R"({"id":"a1","channel":"telegram","externalId":"@ada_bot","status":"active"})", {},
       "@ada_bot", "active", "Unbound", Tone::Success, {}, false, true},
      {"bound to a group", R"({"id":"a1","channel":"telegram","status":"expired"})",
       R"({"account_id":"a1","channel":"telegram","target_kind":"group","target_id":"g1","label":"Team chat"})",
       "Team chat", "expired", "Group · Team", Tone::Warning, 1, false, true},
      {"paired", R"({"id":"a1","channel":"telegram","status":"active"})",
       R"({"account_id":"a1","channel":"telegram","target_id":"b1","allowed_senders":["42"]})", "a1", "active", "Ada",
       Tone::Success, 0, true, false},
      {"anyone, unpaired", R"({"id":"a1","channel":"telegram"})",
       R"({"account_id":"a1","channel":"telegram","target_id":"b1","owner_only":false})", "a1", "", "Ada",
       Tone::Muted, 0, false, false},
      {"unknown target", R"({"id":"w1","channel":"wechat","status":"active"})",
       R"({"account_id":"w1","channel":"wechat","target_id":"elsewhere"})", "w1", "active", "elsewhere",
       Tone::Success, {}, false, false},
      {"unlisted account", {}, R"({"account_id":"gone","channel":"telegram","target_id":"b1"})", "gone", "standby",
       "Ada", Tone::Muted, 0, false, true},
  };
  for (const Case& c : cases) {
    // Starts empty and takes only the parts the case names, so a row can hold an account, a
    // binding or both.
    ImChannelRow row;
    if (c.account) row.account = base::codec::from_value<core::jovix::Account>(json(*c.account)).value();
    if (c.binding) row.binding = base::codec::from_value<core::jovix::Binding>(json(*c.binding)).value();
    const ImRowView v = im_row_view(row, targets, std::nullopt);
    EXPECT_EQ(v.title, c.title) << c.name;
    EXPECT_EQ(v.status, c.status) << c.name;
    EXPECT_EQ(v.status_tone, c.tone) << c.name;
    EXPECT_EQ(v.target_label, c.target) << c.name;
    EXPECT_EQ(v.checked_target, c.checked) << c.name;
    EXPECT_EQ(v.paired, c.paired) << c.name;
    EXPECT_EQ(v.pair_button, c.pair) << c.name;
    // With no last link account the label is the same in every case, even for WeChat rows, where
    // the pair button is off.
    EXPECT_EQ(v.pair_label, "Pair on Telegram") << c.name;
  }

  // Binding an unbound account keeps "owner only" and "enabled" and labels
  // it with what the row shows.
  ImChannelRow unbound;
  unbound.account = base::codec::from_value<core::jovix::Account>(json(R"({"id":"a9","channel":"telegram"})")).value();
  // The last link account equals this row's account id, which is what switches the label to "Link
  // copied".
  const ImRowView v = im_row_view(unbound, targets, std::string("a9"));
  EXPECT_EQ(v.pair_label, "Link copied");
  // The row has neither label nor external id, so its title, and with it the saved label, is the
  // account id "a9". Choosing targets[1] replaces the default kind "bot" with "group". The
  // comparison is on the JSON text, so field order counts as well.
  EXPECT_EQ(base::codec::to_json(im_row_binding(v, targets[1])).value(),
            R"({"account_id":"a9","channel":"telegram","label":"a9","target_id":"g1","target_kind":"group",)"
            R"("owner_only":true,"enabled":true})");
}

}  // namespace
}  // namespace mirvane::desktop
