#include "desktop/settings/settings.h"

#include "desktop/settings/settings_held_calls.h"
#include "desktop/settings/ssh_rows.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using Reply = base::Result<codec::Value>;
using Fixture = testing::SettingsFixture;
using testing::json;
using core::SshAuth;

core::SshServer server(std::string id, std::string name, bool core = false) {
  core::SshServer s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.host = "box.example";
  s.user = "me";
  s.port = 2222;
  s.core = core;
  return s;
}

// An editor for a new server with a complete form.
void open_complete(Settings& s) {
  s.open_ssh_editor(std::nullopt);
  s.on_ssh_editor_input(SshField::Name, "Box");
  s.on_ssh_editor_input(SshField::Host, "me@box.example");
}

TEST(SettingsSsh, OpeningFillsTheFormFromTheServerWithoutItsPassword) {
  Fixture f;
  core::SshServer s = server("s1", "Box");
  s.auth = SshAuth::Password;
  s.password = "secret";
  f.settings->open_ssh_editor(s);
  const auto& e = f.settings->ssh_editor();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->editing_id, "s1");
  EXPECT_EQ(e->form.name, "Box");
  EXPECT_EQ(e->form.host, "me@box.example");
  EXPECT_EQ(e->form.port, "2222");
  EXPECT_EQ(e->form.password, "");
  EXPECT_EQ(e->form.auth, SshAuth::Password);
  // A password server needs its password again: incomplete until typed.
  EXPECT_FALSE(f.settings->ssh_editor_record());
  EXPECT_EQ(ssh_editor_view(*e).title, "Edit SSH connection");
  f.settings->on_ssh_editor_input(SshField::Name, "Renamed");
  EXPECT_EQ(ssh_editor_view(*f.settings->ssh_editor()).title, "Edit SSH connection");
  f.settings->on_ssh_editor_input(SshField::Password, "pw");
  ASSERT_TRUE(f.settings->ssh_editor_record());
  EXPECT_EQ(f.settings->ssh_editor_record()->id, "s1");

  f.settings->open_ssh_editor(std::nullopt);
  EXPECT_FALSE(f.settings->ssh_editor()->editing_id);
  EXPECT_EQ(f.settings->ssh_editor()->form.host, "");
  EXPECT_EQ(ssh_editor_view(*f.settings->ssh_editor()).title, "Add SSH connection");
}

TEST(SettingsSsh, ATestReplyAppliesOnlyToTheFormItTested) {
  Fixture f;
  open_complete(*f.settings);
  f.settings->test_ssh_server();
  ASSERT_EQ(f.calls->count("devices.ssh_test"), 1);
  EXPECT_EQ(f.calls->device_calls.back().params,
            R"({"id":"","name":"Box","host":"box.example","user":"me","auth":"default"})");
  EXPECT_EQ(f.settings->ssh_editor()->test.kind, SshTestState::Kind::Testing);
  auto view = ssh_editor_view(*f.settings->ssh_editor());
  EXPECT_FALSE(view.test_enabled);
  EXPECT_EQ(view.test_label, "Testing…");

  // Typing while it runs makes the reply stale: nothing is shown.
  f.settings->on_ssh_editor_input(SshField::Port, "22");
  EXPECT_EQ(f.settings->ssh_editor()->test.kind, SshTestState::Kind::Idle);
  f.calls->answer("devices.ssh_test", codec::Value("Linux x86_64"));
  EXPECT_EQ(f.settings->ssh_editor()->test.kind, SshTestState::Kind::Idle);
  EXPECT_FALSE(ssh_editor_view(*f.settings->ssh_editor()).status);

  f.settings->test_ssh_server();
  f.calls->answer("devices.ssh_test", codec::Value("Linux x86_64"));
  auto ok = ssh_editor_view(*f.settings->ssh_editor());
  ASSERT_TRUE(ok.status);
  EXPECT_EQ(*ok.status, (ToneText{"Connection successful (Linux x86_64)", Tone::Success}));

  // The key the service's ssh trusted for the first time is named, and
  // one trusted before says so.
  f.settings->test_ssh_server();
  f.calls->host_key = "SHA256:kQ3xw";
  f.calls->answer("devices.ssh_test", codec::Value("Linux x86_64"));
  EXPECT_EQ(ssh_editor_view(*f.settings->ssh_editor()).status->text,
            "Connection successful (Linux x86_64)\nHost key SHA256:kQ3xw: seen for the first time and trusted from "
            "now on; a changed key will be refused.");
  f.settings->test_ssh_server();
  f.calls->answer("devices.ssh_test", codec::Value("Linux x86_64"));
  EXPECT_EQ(ssh_editor_view(*f.settings->ssh_editor()).status->text,
            "Connection successful (Linux x86_64)\nHost key SHA256:kQ3xw, the one trusted before.");
  f.calls->host_key.reset();

  // A failure shows the whole chain.
  f.settings->test_ssh_server();
  f.calls->answer("devices.ssh_test", Reply(base::Error("Permission denied").context("cannot sign in")));
  auto failed = ssh_editor_view(*f.settings->ssh_editor());
  ASSERT_TRUE(failed.status);
  EXPECT_EQ(failed.status->text, "cannot sign in: Permission denied");
  EXPECT_EQ(failed.status->tone, Tone::Danger);

  // A reply for an editor closed and opened again is dropped too.
  f.settings->test_ssh_server();
  f.settings->close_ssh_editor();
  open_complete(*f.settings);
  f.calls->answer("devices.ssh_test", codec::Value("Linux"));
  EXPECT_EQ(f.settings->ssh_editor()->test.kind, SshTestState::Kind::Idle);
}

TEST(SettingsSsh, SavingSendsOnceAndClosesOnlyItsOwnEditor) {
  Fixture f;
  // Incomplete: nothing sent.
  f.settings->open_ssh_editor(std::nullopt);
  f.settings->save_ssh_server();
  EXPECT_EQ(f.calls->count("devices.ssh_save"), 0);
  EXPECT_TRUE(ssh_editor_view(*f.settings->ssh_editor()).blocked);

  open_complete(*f.settings);
  f.settings->save_ssh_server();
  f.settings->save_ssh_server();
  EXPECT_EQ(f.calls->count("devices.ssh_save"), 1);
  EXPECT_TRUE(ssh_editor_view(*f.settings->ssh_editor()).blocked);
  // Refused: the message in the editor, which stays open and can save again.
  f.calls->answer("devices.ssh_save", Reply(base::Error("Give the server a name.").context("outer")));
  ASSERT_TRUE(f.settings->ssh_editor());
  EXPECT_EQ(f.settings->ssh_editor()->error, "outer");
  EXPECT_FALSE(f.settings->ssh_editor()->saving);
  EXPECT_EQ(f.host_refreshes, 0);

  f.settings->save_ssh_server();
  f.calls->answer("devices.ssh_save", json(R"({"id":"s9"})"));
  EXPECT_FALSE(f.settings->ssh_editor());
  EXPECT_EQ(f.host_refreshes, 1);
  EXPECT_EQ(f.calls->server_reads.size(), 1u);

  // Editing A, cancelled, then B opened before A's replies: A's success
  // leaves B open; A's failure goes to the page's error line.
  f.settings->open_ssh_editor(server("a", "A"));
  f.settings->save_ssh_server();
  f.settings->close_ssh_editor();
  f.settings->open_ssh_editor(server("b", "B"));
  f.calls->answer("devices.ssh_save", json("{}"));
  ASSERT_TRUE(f.settings->ssh_editor());
  EXPECT_EQ(f.settings->ssh_editor()->editing_id, "b");
  f.settings->save_ssh_server();
  f.settings->close_ssh_editor();
  f.calls->answer("devices.ssh_save", Reply(base::Error("That is not an SSH host.")));
  EXPECT_EQ(f.settings->ssh_error(), "That is not an SSH host.");
  EXPECT_FALSE(f.settings->ssh_editor());
  // Opening the editor clears the page's error line.
  f.settings->open_ssh_editor(std::nullopt);
  EXPECT_FALSE(f.settings->ssh_error());
}

TEST(SettingsSsh, RemovingAsksFirstAndClosesTheEditorOfThatServer) {
  Fixture f;
  f.settings->ask_unpair("k");
  f.settings->ask_remove_ssh_server("a");
  EXPECT_EQ(f.settings->confirm(), (SettingsConfirm{SettingsConfirm::Kind::RemoveSshServer, "a"}));
  EXPECT_EQ(f.calls->count("devices.ssh_remove"), 0);
  f.settings->open_ssh_editor(server("a", "A"));
  f.settings->confirm_remove_ssh_server("a");
  EXPECT_FALSE(f.settings->confirm());
  ASSERT_EQ(f.calls->count("devices.ssh_remove"), 1);
  EXPECT_EQ(f.calls->device_calls.back().params, R"({"id":"a"})");
  f.calls->answer("devices.ssh_remove", json(R"({"ok":true})"));
  EXPECT_FALSE(f.settings->ssh_editor());
  EXPECT_EQ(f.host_refreshes, 1);

  // A failure lands in the page's error line; a later success clears it.
  f.settings->remove_ssh_server("b");
  f.calls->answer("devices.ssh_remove", Reply(base::Error("busy")));
  EXPECT_EQ(f.settings->ssh_error(), "busy");
  f.settings->remove_ssh_server("b");
  f.calls->answer("devices.ssh_remove", json("{}"));
  EXPECT_FALSE(f.settings->ssh_error());

  EXPECT_EQ(ssh_remove_question(server("a", "A", true)),
            "Remove the SSH connection to A? Mirvane and its data stay on the server.");
  EXPECT_TRUE(ssh_remove_question(server("a", "A")).starts_with("Delete A? "));
}

TEST(SettingsSsh, SharingRunsOncePerServerAndRefreshesTheDevices) {
  Fixture f;
  f.settings->share_ssh_server("a");
  f.settings->share_ssh_server("a");
  f.settings->share_ssh_server("b");
  EXPECT_EQ(f.calls->count("devices.ssh_share"), 2);
  EXPECT_EQ(f.settings->ssh_share_status().at("a").kind, ShareStatus::Kind::Sharing);
  f.calls->answer("devices.ssh_share", Reply(base::Error("not signed in")));
  EXPECT_EQ(*ssh_share_line(f.settings->ssh_share_status().at("b")), (ToneText{"not signed in", Tone::Danger}));
  f.calls->answer("devices.ssh_share", json("{}"));
  EXPECT_EQ(f.settings->ssh_share_status().at("a").kind, ShareStatus::Kind::Shared);
  EXPECT_EQ(f.calls->count("devices.list"), 1);
}

TEST(SettingsSsh, RefreshReadsTheStateThenHostsAndDevices) {
  Fixture f;
  f.settings->refresh_ssh_servers();
  f.settings->refresh_ssh_servers();
  EXPECT_EQ(f.calls->count("devices.state"), 1);
  EXPECT_TRUE(f.settings->device_service_busy());
  f.calls->answer("devices.state", json(R"({"default_port":1,"account":null,
      "ssh_connections":{"a":"Connected","b":{"Failed":"refused"}}})"));
  EXPECT_FALSE(f.settings->device_service_busy());
  ASSERT_TRUE(f.settings->device_state());
  EXPECT_EQ(f.settings->device_state()->ssh_connections.at("b"), (SshConnState{SshConnState::Kind::Failed, "refused"}));
  EXPECT_EQ(ssh_connection_label(f.settings->device_state()->ssh_connections.at("a")),
            (ToneText{"connected", Tone::Success}));
  EXPECT_EQ(f.host_refreshes, 1);
  EXPECT_EQ(f.calls->count("devices.list"), 1);
  ASSERT_EQ(f.calls->server_reads.size(), 1u);
  f.calls->server_reads.back()(std::vector<core::SshServer>{server("a", "A")});
  ASSERT_EQ(f.settings->ssh_servers().size(), 1u);

  // A failed refresh keeps the state and reports; a later success does not clear it.
  f.settings->refresh_ssh_servers();
  f.calls->answer("devices.state", Reply(base::Error("service down")));
  EXPECT_EQ(f.settings->ssh_error(), "service down");
  EXPECT_TRUE(f.settings->device_state());
  f.settings->refresh_ssh_servers();
  f.calls->answer("devices.state", json(R"({"default_port":1})"));
  EXPECT_EQ(f.settings->ssh_error(), "service down");
}

TEST(SettingsSsh, SubpagesReloadWhatTheyShow) {
  Fixture f;
  f.settings->select_page(SettingsPage::Devices);
  const long lists = f.calls->count("devices.list");
  f.settings->select_devices_subpage(DevicesSubpage::SshServers);
  EXPECT_EQ(f.settings->devices_subpage(), DevicesSubpage::SshServers);
  EXPECT_EQ(f.calls->count("devices.list"), lists);
  ASSERT_EQ(f.calls->server_reads.size(), 1u);
  // Each state answer reads the servers file again while the page shows.
  f.calls->states.back()(DeviceServiceState{});
  EXPECT_EQ(f.calls->server_reads.size(), 2u);
  // Only the latest read counts.
  f.calls->server_reads[1](std::vector<core::SshServer>{server("new", "New")});
  f.calls->server_reads[0](std::vector<core::SshServer>{server("old", "Old")});
  ASSERT_EQ(f.settings->ssh_servers().size(), 1u);
  EXPECT_EQ(f.settings->ssh_servers()[0].id, "new");
  f.calls->answer_all("devices.list", json("[]"));
  f.settings->select_devices_subpage(DevicesSubpage::Script);
  EXPECT_EQ(f.calls->count("devices.list"), lists + 1);
}

TEST(SettingsScript, CopyConfirmationFollowsTheLatestCopy) {
  Fixture f;
  f.settings->copy_script_text("curl a");
  EXPECT_EQ(f.copied, std::vector<std::string>{"curl a"});
  EXPECT_EQ(f.settings->copy_feedback(), 1u);
  auto first = std::move(f.timers);
  f.timers.clear();
  f.settings->copy_script_text("curl b");
  EXPECT_EQ(f.settings->copy_feedback(), 2u);
  // The first copy's timer leaves the second's confirmation.
  first.front().second();
  EXPECT_EQ(f.settings->copy_feedback(), 2u);
  EXPECT_EQ(f.tick(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
  EXPECT_FALSE(f.settings->copy_feedback());

  // Reselecting the tab keeps it; another tab drops it.
  f.settings->copy_script_text("x");
  f.settings->select_script_platform(core::ScriptPlatform::Unix);
  EXPECT_TRUE(f.settings->copy_feedback());
  f.settings->select_script_platform(core::ScriptPlatform::Agent);
  EXPECT_FALSE(f.settings->copy_feedback());
  EXPECT_EQ(f.settings->script_platform(), core::ScriptPlatform::Agent);
}

TEST(SettingsScript, AnotherAccountDropsTheCopyConfirmation) {
  Fixture f;
  f.settings->select_page(SettingsPage::Devices);
  auto with = [](std::optional<std::string> id) {
    DeviceServiceState s;
    if (id) s.account = AccountStatus{"relay", *id, std::nullopt, {}};
    return s;
  };
  struct Step {
    std::optional<std::string> account;
    bool kept;
  } steps[] = {{std::nullopt, true}, {"d1", false}, {"d1", true}, {"d2", false}, {std::nullopt, false},
               {std::nullopt, true}};
  for (const Step& s : steps) {
    f.settings->copy_script_text("x");
    f.calls->states.back()(with(s.account));
    EXPECT_EQ(f.settings->copy_feedback().has_value(), s.kept) << s.account.value_or("none");
    f.timers.clear();
    f.settings->load_account_state();
  }
}

}  // namespace
}  // namespace mirvane::desktop
