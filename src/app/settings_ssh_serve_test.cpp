// The Settings window's SSH servers page against a real `mirvane serve`
// and a real sshd on loopback: the editor's connection test signs in with
// the throwaway key and reports the remote system, fails with the whole
// message for a wrong port and takes a password sign-in; Done saves the
// server, which the page then reads from the servers file; Delete, once
// confirmed, removes it again.
#include "desktop/settings/service_settings_calls.h"
#include "settings_calls_testing.h"
#include "desktop/settings/settings.h"
#include "serve_child.h"
#include "service_call.h"
#include "sshd.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <thread>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using desktop::Settings;
using desktop::SshField;
using desktop::SshTestState;
using testing::ChildEnv;
using testing::ServeChild;
using testing::TempHome;

struct Desktop {
  desktop::Keymap keymap{std::nullopt};
  int host_refreshes = 0;
  std::unique_ptr<Settings> settings;
  Desktop(const ChildEnv& env, const fs::path& root) {
    auto calls = testing::inline_settings_calls(env, root);
    desktop::SettingsDesktop d;
    d.refresh_hosts = [this] { ++host_refreshes; };
    settings = std::make_unique<Settings>(std::move(calls), keymap, std::move(d));
  }
};

void fill(Settings& s, const testing::Sshd& sshd, uint16_t port) {
  s.open_ssh_editor(std::nullopt);
  s.on_ssh_editor_input(SshField::Name, "Loop");
  s.on_ssh_editor_input(SshField::Host, sshd.user() + "@127.0.0.1");
  s.on_ssh_editor_input(SshField::Port, " " + std::to_string(port) + " ");
  s.set_ssh_auth(core::SshAuth::Identity);
  s.on_ssh_editor_input(SshField::Identity, sshd.key().string());
}

TEST(SettingsSshServe, TestSaveAndRemoveOnARealServer) {
  TempHome home;
  testing::Sshd sshd;
  if (sshd.skip_reason()) GTEST_SKIP() << *sshd.skip_reason();
  ChildEnv env = testing::child_env(home);
  env["MIRVANE_SSH"] = sshd.client().string();
  env["MIRVANE_PEER_PORT"] = "0";
  ServeChild serve(home, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  Desktop desk(env, home.root());
  Settings& s = *desk.settings;
  s.select_page(desktop::SettingsPage::Devices);
  s.select_devices_subpage(desktop::DevicesSubpage::SshServers);
  EXPECT_TRUE(s.ssh_servers().empty());

  // Key sign-in: the remote system.
  fill(s, sshd, sshd.port());
  s.test_ssh_server();
  ASSERT_EQ(s.ssh_editor()->test.kind, SshTestState::Kind::Succeeded) << s.ssh_editor()->test.text << serve.err();
  EXPECT_TRUE(s.ssh_editor()->test.text.starts_with("Linux ")) << s.ssh_editor()->test.text;

  // A port nothing listens on: the whole chain, and the form is intact.
  uint16_t closed = sshd.port() == 65535 ? 1 : static_cast<uint16_t>(sshd.port() + 1);
  s.on_ssh_editor_input(SshField::Port, std::to_string(closed));
  s.test_ssh_server();
  ASSERT_EQ(s.ssh_editor()->test.kind, SshTestState::Kind::Failed);
  EXPECT_FALSE(s.ssh_editor()->test.text.empty());
  EXPECT_EQ(s.ssh_editor()->form.name, "Loop");

  // Password sign-in, tested with the password typed.
  ASSERT_TRUE(sshd.set_password("pw-Settings-1"));
  s.on_ssh_editor_input(SshField::Port, std::to_string(sshd.port()));
  s.set_ssh_auth(core::SshAuth::Password);
  s.on_ssh_editor_input(SshField::Password, "pw-Settings-1");
  s.test_ssh_server();
  EXPECT_EQ(s.ssh_editor()->test.kind, SshTestState::Kind::Succeeded) << s.ssh_editor()->test.text;
  s.on_ssh_editor_input(SshField::Password, "wrong");
  s.test_ssh_server();
  EXPECT_EQ(s.ssh_editor()->test.kind, SshTestState::Kind::Failed);

  // Done with the key: saved, the editor closes and the page lists it.
  s.set_ssh_auth(core::SshAuth::Identity);
  s.save_ssh_server();
  ASSERT_FALSE(s.ssh_editor()) << (s.ssh_editor() && s.ssh_editor()->error ? *s.ssh_editor()->error : "");
  EXPECT_GE(desk.host_refreshes, 1);
  ASSERT_EQ(s.ssh_servers().size(), 1u);
  const core::SshServer saved = s.ssh_servers()[0];
  EXPECT_FALSE(saved.id.empty());
  EXPECT_EQ(saved.name, "Loop");
  EXPECT_EQ(saved.user, sshd.user());
  EXPECT_EQ(saved.port, sshd.port());
  EXPECT_EQ(saved.identity_file, sshd.key().string());

  // Refused by the service: the message stays in the editor.
  s.open_ssh_editor(saved);
  s.on_ssh_editor_input(SshField::Host, "-oProxyCommand=x");
  s.save_ssh_server();
  ASSERT_TRUE(s.ssh_editor());
  EXPECT_TRUE(s.ssh_editor()->error.value_or("").starts_with("That is not an SSH host."))
      << s.ssh_editor()->error.value_or("");
  EXPECT_FALSE(s.ssh_editor()->saving);

  // Delete, confirmed: gone from the file, and its editor closes.
  s.ask_remove_ssh_server(saved.id);
  s.confirm_remove_ssh_server(saved.id);
  EXPECT_FALSE(s.ssh_error()) << *s.ssh_error();
  EXPECT_FALSE(s.ssh_editor());
  EXPECT_TRUE(s.ssh_servers().empty());
}

}  // namespace
}  // namespace mirvane
