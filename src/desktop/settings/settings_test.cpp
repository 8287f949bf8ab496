#include "desktop/settings/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirvane::desktop {
namespace {

// Holds each call's completion until the test delivers it.
struct HeldCalls : SettingsCalls {
  std::vector<std::function<void(base::Result<DeviceServiceState>)>> states;
  std::vector<std::pair<std::optional<uint16_t>, std::function<void(base::Status)>>> ports;
  std::vector<std::function<void(base::Result<bool>)>> login_queries;
  std::vector<std::pair<bool, std::function<void(base::Status)>>> login_sets;
  std::vector<SettingsLoad> loads;

  void device_state(std::function<void(base::Result<DeviceServiceState>)> done) override {
    loads.push_back(SettingsLoad::AccountState);
    states.push_back(std::move(done));
  }
  void save_port(std::optional<uint16_t> port, std::function<void(base::Status)> done) override {
    ports.emplace_back(port, std::move(done));
  }
  void login_start(std::function<void(base::Result<bool>)> done) override { login_queries.push_back(std::move(done)); }
  void set_login_start(bool on, std::function<void(base::Status)> done) override {
    login_sets.emplace_back(on, std::move(done));
  }
  void load(SettingsLoad l) override { loads.push_back(l); }
  // The integration pages' loads are recorded; their replies never come.
  void connectors_overview(const Device&, std::function<void(base::Result<core::pelluro::Overview>)>) override {
    loads.push_back(SettingsLoad::Connectors);
  }
  void connectors_config(const Device&, std::function<void(base::Result<core::pelluro::PublicConfig>)>) override {}
  void automation_load(const Device&, std::function<void(base::Result<AutomationLoad>)>) override {
    loads.push_back(SettingsLoad::Automation);
  }
  void jovix_overview(const Device&, std::function<void(base::Result<core::jovix::Overview>)>) override {}
  void jovix_set_enabled(bool, const Device&, std::function<void(base::Result<core::jovix::PublicConfig>)>) override {}
  void jovix_create_link(const std::string&, const Device&,
                         std::function<void(base::Result<core::jovix::StartLink>)>) override {}
  std::vector<std::function<void(bool)>> background_reads;
  std::vector<std::pair<bool, std::function<void(base::Status)>>> background_writes;
  void run_in_background(std::function<void(bool)> done) override { background_reads.push_back(std::move(done)); }
  void set_run_in_background(bool on, std::function<void(base::Status)> done) override {
    background_writes.emplace_back(on, std::move(done));
  }
};

struct Fixture {
  std::shared_ptr<HeldCalls> calls = std::make_shared<HeldCalls>();
  Keymap keymap{std::nullopt};
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(calls, keymap);
  std::vector<SettingsChange> changes;
  Fixture() {
    settings->changed.connect([this](SettingsChange c) { changes.push_back(c); });
  }
};

Keystroke key(std::string k, bool ctrl = false, bool alt = false, bool shift = false, bool fn = false) {
  Keystroke s;
  s.key = std::move(k);
  s.ctrl = ctrl;
  s.alt = alt;
  s.shift = shift;
  s.fn = fn;
  return s;
}

TEST(SettingsModel, OpensOnAppearanceAndEachPageStartsItsOwnLoads) {
  Fixture f;
  EXPECT_EQ(f.settings->page(), SettingsPage::Appearance);
  struct Case {
    SettingsPage page;
    std::vector<SettingsLoad> loads;
  };
  const std::vector<Case> cases = {
      {SettingsPage::General, {SettingsLoad::AccountState}},
      {SettingsPage::Appearance, {}},
      {SettingsPage::Integrations,
       {SettingsLoad::AccountState, SettingsLoad::Connectors, SettingsLoad::CloudAgents, SettingsLoad::WebhookBots}},
      {SettingsPage::Automation, {SettingsLoad::AccountState, SettingsLoad::Automation}},
      {SettingsPage::Agents, {}},
      {SettingsPage::ScheduledTasks, {}},
      {SettingsPage::Devices, {SettingsLoad::AccountState}},
      {SettingsPage::CloudAccount, {SettingsLoad::AccountState}},
      {SettingsPage::Workspaces, {}},
      {SettingsPage::Shortcuts, {}},
      {SettingsPage::About, {}},
  };
  for (const Case& c : cases) {
    f.calls->loads.clear();
    f.settings->select_page(c.page);
    EXPECT_EQ(f.settings->page(), c.page);
    EXPECT_EQ(f.calls->loads, c.loads) << settings_page_name(c.page);
  }
}

TEST(SettingsModel, SwitchingPageEndsARecordingWithoutChangingKeys) {
  Fixture f;
  f.settings->toggle_recording("new-tab");
  ASSERT_EQ(f.settings->recording_shortcut(), "new-tab");
  f.settings->select_page(SettingsPage::About);
  EXPECT_FALSE(f.settings->recording_shortcut());
  EXPECT_TRUE(f.keymap.overrides().empty());
}

TEST(SettingsModel, RecordingDecidesPerKeystroke) {
  struct Case {
    const char* what;
    Keystroke k;
    bool ended;
    std::optional<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"escape alone cancels", key("escape"), true, std::nullopt},
      {"shift-escape is ignored", key("escape", false, false, true), false, std::nullopt},
      {"fn-escape is ignored", key("escape", false, false, false, true), false, std::nullopt},
      {"ctrl-escape is a binding", key("escape", true), true, "ctrl-escape"},
      {"a letter alone is ignored", key("a"), false, std::nullopt},
      {"a modifier alone is ignored", key("shift", false, false, true), false, std::nullopt},
      {"f5 alone is a binding", key("f5"), true, "f5"},
      {"ctrl-alt-x", key("x", true, true), true, "ctrl-alt-x"},
  };
  for (const Case& c : cases) {
    const RecordedKey r = decide_recorded_key(c.k);
    EXPECT_EQ(r.ended, c.ended) << c.what;
    EXPECT_EQ(r.keys, c.keys) << c.what;
  }
}

TEST(SettingsModel, RecordedKeysBecomeOverridesAndTheDefaultRemovesOne) {
  Fixture f;
  f.settings->toggle_recording("new-tab");
  EXPECT_TRUE(f.settings->record_key(key("a")));  // ignored, still recording
  EXPECT_EQ(f.settings->recording_shortcut(), "new-tab");
  EXPECT_TRUE(f.settings->record_key(key("y", true, true)));
  EXPECT_FALSE(f.settings->recording_shortcut());
  EXPECT_EQ(f.keymap.effective_keys("new-tab"), std::vector<std::string>{"ctrl-alt-y"});

  // Recording the row's only default removes the override.
  f.settings->toggle_recording("new-tab");
  f.settings->record_key(key("t", true));
  EXPECT_FALSE(f.keymap.has_key_override("new-tab"));

  // Rows with several defaults keep the one recorded key.
  f.settings->toggle_recording("next-tab");
  f.settings->record_key(key("n", true, true));
  EXPECT_EQ(f.keymap.effective_keys("next-tab"), std::vector<std::string>{"ctrl-alt-n"});

  // Not recording: keystrokes pass on.
  EXPECT_FALSE(f.settings->record_key(key("q", true)));
}

TEST(SettingsModel, ClickingTheRecordingRowStopsAndAnotherRowTakesOver) {
  Fixture f;
  f.settings->toggle_recording("new-tab");
  f.settings->toggle_recording("close-tab");
  EXPECT_EQ(f.settings->recording_shortcut(), "close-tab");
  f.settings->toggle_recording("close-tab");
  EXPECT_FALSE(f.settings->recording_shortcut());
}

TEST(SettingsModel, ResetsStopRecordingAndClearOverrides) {
  Fixture f;
  ASSERT_TRUE(f.keymap.set_key_override("new-tab", std::string("ctrl-alt-1")).ok());
  ASSERT_TRUE(f.keymap.set_key_override("close-tab", std::string("ctrl-alt-2")).ok());
  f.settings->toggle_recording("search");
  f.settings->reset_shortcut("new-tab");
  EXPECT_FALSE(f.settings->recording_shortcut());
  EXPECT_FALSE(f.keymap.has_key_override("new-tab"));
  EXPECT_TRUE(f.keymap.has_key_override("close-tab"));
  f.settings->toggle_recording("search");
  f.settings->reset_all_shortcuts();
  EXPECT_FALSE(f.settings->recording_shortcut());
  EXPECT_TRUE(f.keymap.overrides().empty());
}

TEST(SettingsModel, PortTexts) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<uint16_t> port;
  };
  const std::vector<Case> cases = {
      {" 8080 ", true, 8080}, {"+8080", true, 8080}, {"", true, std::nullopt}, {"   ", true, std::nullopt},
      {"0", true, std::nullopt}, {"65535", true, 65535}, {"1", true, 1},
      {"-1", false, std::nullopt}, {"65536", false, std::nullopt}, {"80a", false, std::nullopt},
      {"+", false, std::nullopt}, {"++80", false, std::nullopt}, {"99999999999", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = parse_port_text(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(*r, c.port) << c.text;
    } else {
      EXPECT_EQ(r.error().message(), "Enter a port from 1 to 65535.") << c.text;
    }
  }
}

TEST(SettingsModel, PortSaveAppliesOnlyTheLatestReply) {
  Fixture f;
  f.settings->save_port("80a");
  EXPECT_TRUE(f.calls->ports.empty());
  EXPECT_EQ(f.settings->peer_port_error(), "Enter a port from 1 to 65535.");

  f.settings->save_port("9000");
  f.settings->save_port("");
  ASSERT_EQ(f.calls->ports.size(), 2u);
  EXPECT_EQ(f.calls->ports[0].first, std::optional<uint16_t>(9000));
  EXPECT_EQ(f.calls->ports[1].first, std::nullopt);
  // The newer save answers first; the older one's failure comes late and is dropped.
  f.calls->ports[1].second(base::Status());
  f.calls->ports[0].second(base::Error("refused"));
  EXPECT_TRUE(f.settings->peer_port_saved());
  EXPECT_FALSE(f.settings->peer_port_error());

  f.settings->save_port("1234");
  f.calls->ports[2].second(base::Error("could not save the port"));
  EXPECT_FALSE(f.settings->peer_port_saved());
  EXPECT_EQ(f.settings->peer_port_error(), "could not save the port");

  // A refused text after a save in flight drops that save's reply.
  f.settings->save_port("4321");
  f.settings->save_port("x");
  f.calls->ports[3].second(base::Status());
  EXPECT_FALSE(f.settings->peer_port_saved());
}

TEST(SettingsModel, RepliesAfterTheEntityIsGoneAreDropped) {
  Fixture f;
  f.settings->select_page(SettingsPage::General);
  f.settings->save_port("8080");
  f.settings->query_login_start();
  const size_t before = f.changes.size();
  f.settings.reset();
  DeviceServiceState state;
  f.calls->states[0](state);
  f.calls->ports[0].second(base::Status());
  f.calls->login_queries[0](true);
  // Under ASan a reply reaching the released entity would fault here.
  EXPECT_EQ(f.changes.size(), before);
}

TEST(SettingsModel, DeviceStateReplyReplacesTheErrorAndAStaleOneIsDropped) {
  Fixture f;
  f.settings->select_page(SettingsPage::General);
  f.settings->load_account_state();
  DeviceServiceState fresh;
  fresh.default_port = 47100;
  f.calls->states[1](fresh);
  f.calls->states[0](base::Error("stale"));
  ASSERT_TRUE(f.settings->device_state());
  EXPECT_EQ(f.settings->device_state()->default_port, 47100);
  EXPECT_FALSE(f.settings->device_error());

  f.settings->load_account_state();
  f.calls->states[2](base::Error("the service is not running"));
  EXPECT_EQ(f.settings->device_error(), "the service is not running");
  EXPECT_TRUE(f.settings->device_state());  // the last state stays
}

TEST(SettingsModel, LoginStartIsQueriedOnceAndAFailedChangeKeepsTheState) {
  Fixture f;
  f.settings->query_login_start();
  f.settings->query_login_start();
  ASSERT_EQ(f.calls->login_queries.size(), 1u);
  f.calls->login_queries[0](true);
  EXPECT_EQ(f.settings->login_start_state(), LoginStartState::Known);
  EXPECT_TRUE(f.settings->login_start());

  f.settings->set_login_start(false);
  f.calls->login_sets[0].second(base::Error("update the startup entry"));
  EXPECT_TRUE(f.settings->login_start());
  EXPECT_EQ(f.settings->login_start_error(), "update the startup entry");

  f.settings->set_login_start(false);
  f.calls->login_sets[1].second(base::Status());
  EXPECT_FALSE(f.settings->login_start());
  EXPECT_FALSE(f.settings->login_start_error());
}

TEST(SettingsModel, AFailedLoginQueryDisablesTheSwitch) {
  Fixture f;
  f.settings->query_login_start();
  f.calls->login_queries[0](base::Error("cannot read the startup entry"));
  EXPECT_EQ(f.settings->login_start_state(), LoginStartState::Failed);
  EXPECT_EQ(f.settings->login_start_failure(), "cannot read the startup entry");
  f.settings->set_login_start(true);
  EXPECT_TRUE(f.calls->login_sets.empty());
}

TEST(SettingsModel, FollowingADeviceResetsIntegrationsOnlyWhenItChanges) {
  Fixture f;
  f.settings->follow_device(std::nullopt);
  EXPECT_EQ(f.settings->integrations_resets(), 0u);
  f.settings->follow_device(std::string("laptop"));
  EXPECT_EQ(f.settings->integrations_resets(), 1u);
  EXPECT_EQ(f.settings->agents_device(), "laptop");
  EXPECT_EQ(f.settings->automation_device(), "laptop");
  f.settings->follow_device(std::string("laptop"));
  EXPECT_EQ(f.settings->integrations_resets(), 1u);
  f.settings->follow_device(std::string(""));
  EXPECT_EQ(f.settings->integrations_resets(), 2u);  // empty is not absent
}

TEST(SettingsModel, RunInBackgroundIsReadOnGeneralAndAfterEachWrite) {
  Fixture f;
  f.settings->select_page(SettingsPage::Appearance);
  EXPECT_TRUE(f.calls->background_reads.empty());
  f.settings->select_page(SettingsPage::General);
  ASSERT_EQ(f.calls->background_reads.size(), 1u);
  f.calls->background_reads[0](true);
  EXPECT_EQ(f.settings->run_in_background(), true);
  f.changes.clear();
  // A failed write shows what is stored.
  f.settings->set_run_in_background(false);
  f.calls->background_writes[0].second(base::Error("database is locked"));
  ASSERT_EQ(f.calls->background_reads.size(), 2u);
  f.calls->background_reads[1](true);
  EXPECT_EQ(f.settings->run_in_background(), true);
  EXPECT_TRUE(f.changes.empty());
  f.settings->set_run_in_background(false);
  f.calls->background_writes[1].second(base::Status());
  f.calls->background_reads[2](false);
  EXPECT_EQ(f.settings->run_in_background(), false);
  EXPECT_EQ(f.changes, std::vector<SettingsChange>{SettingsChange::RunInBackground});
}

}  // namespace
}  // namespace mirvane::desktop
