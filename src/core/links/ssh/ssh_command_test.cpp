// The exact `ssh` command lines, the quoting of remote commands, the reading
// of standard error and the retry rule.
#include "core/links/ssh/ssh_command.h"

#include "base/files.h"
#include "core/model/paths.h"
#include "core/model/ssh_records/servers.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using Args = std::vector<std::string>;

// Compared as an exact sequence, so reordering the shared options in ssh_command_options fails
// these tests even where ssh would not care.
const Args kCommon = {"-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=15", "-o",
                      "ServerAliveCountMax=3", "-o", "StrictHostKeyChecking=accept-new"};

// Expected options of one sign-in method follow the shared ones, in the order the builder adds
// them.
Args with_common(const Args& rest) {
  Args out = kCommon;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// No user, port, password or identity file is set, so each test adds just the field whose effect
// it checks.
SshServer box() {
  SshServer s;
  s.id = "b0";
  s.name = "Box";
  s.host = "box.lan";
  return s;
}

// Sets or unsets a variable for one scope.
class EnvVar {
 public:
  // The old value is read in the initializer list, before the body changes the variable. An empty
  // optional unsets the variable, which differs from setting it to "". The name is kept as a bare
  // pointer, so pass a literal or something that outlives the object.
  EnvVar(const char* name, std::optional<std::string> value)
      : name_(name), old_(platform::get_env(name)) {
    value ? platform::set_env(name, *value) : platform::unset_env(name);
  }
  // A variable that was unset before is unset again, not left empty. Scopes on the same variable
  // must nest, since each restores what it found.
  ~EnvVar() { old_ ? platform::set_env(name_, *old_) : platform::unset_env(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Walks one record through the three sign-in methods and compares whole argument lists, so an
// extra, missing or moved option shows up.
TEST(SshCommand, OptionsBySignInMethod) {
  SshServer s = box();
  EXPECT_EQ(ssh_command_options(s, false).args, with_common({"-o", "BatchMode=yes"}));
  // In a terminal the user can answer prompts, so the default method adds no BatchMode at all.
  EXPECT_EQ(ssh_command_options(s, true).args, kCommon);
  EXPECT_TRUE(ssh_command_options(s, false).env.empty());

  s.auth = SshAuth::Password;
  const Args password = with_common({"-o", "BatchMode=no", "-o", "PubkeyAuthentication=no", "-o",
                                     "PreferredAuthentications=keyboard-interactive,password",
                                     "-o", "NumberOfPasswordPrompts=1"});
  EXPECT_EQ(ssh_command_options(s, false).args, password);
  // Password sign-in gives the same options with and without a terminal.
  EXPECT_EQ(ssh_command_options(s, true).args, password);
  EXPECT_TRUE(ssh_command_options(s, false).env.empty());  // no saved password
  s.password = "pw";
  {
    // DISPLAY must be absent for the fourth pair to appear; below, with ":7" already set, only the
    // three askpass pairs remain.
    EnvVar display("DISPLAY", std::nullopt);
    auto env = ssh_command_options(s, false).env;
    ASSERT_EQ(env.size(), 4u);
    EXPECT_EQ(env[0].first, "SSH_ASKPASS");
    EXPECT_EQ(env[0].second, platform::current_executable()->string());
    EXPECT_EQ(env[1], (std::pair<std::string, std::string>{"SSH_ASKPASS_REQUIRE", "force"}));
    EXPECT_EQ(env[2], (std::pair<std::string, std::string>{"MIRVANE_SSH_ASKPASS_SECRET", "pw"}));
    EXPECT_EQ(env[3], (std::pair<std::string, std::string>{"DISPLAY", ":0"}));
  }
  {
    EnvVar display("DISPLAY", ":7");
    EXPECT_EQ(ssh_command_options(s, false).env.size(), 3u);
  }
  // The password is on no command line.
  for (const auto& a : ssh_base_command(s).argv) EXPECT_EQ(a.find("pw"), std::string::npos) << a;

  s = box();
  s.auth = SshAuth::Identity;
  s.port = 2222;
  // With HOME unset the home folder has to come from USERPROFILE, which makes the expanded paths
  // below the same on every machine.
  EnvVar home("HOME", std::nullopt);
  EnvVar profile("USERPROFILE", "/home/me");
  struct Key {
    const char* file;
    const char* expanded;
  };
  // The last two stay as written: "~alice" is another user's home, and a backslash after "~" does
  // not count as "~/".
  for (const Key k : {Key{"~/.ssh/id_ed25519", "/home/me/.ssh/id_ed25519"}, Key{"~", "/home/me"},
                      Key{"~alice/key", "~alice/key"}, Key{"~\\.ssh\\key", "~\\.ssh\\key"}}) {
    s.identity_file = k.file;
    // The order is fixed too: the identity file comes before the port.
    EXPECT_EQ(ssh_command_options(s, false).args,
              with_common({"-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-i", k.expanded,
                           "-p", "2222"}))
        << k.file;
  }
}

TEST(SshCommand, BackgroundCommandAndDestination) {
  SshServer s = box();
  {
    // An empty MIRVANE_SSH counts as unset, so the program falls back to "ssh".
    EnvVar ssh("MIRVANE_SSH", "");
    auto setup = ssh_base_command(s);
    Args want = {"ssh", "-T"};
    for (const auto& a : with_common({"-o", "BatchMode=yes"})) want.push_back(a);
    EXPECT_EQ(setup.argv, want);
    EXPECT_TRUE(setup.new_process_group);
  }
  {
    EnvVar ssh("MIRVANE_SSH", "/opt/ssh");
    EXPECT_EQ(ssh_base_command(s).argv.front(), "/opt/ssh");
  }
  EXPECT_EQ(ssh_destination(s), "box.lan");
  s.user = "me";
  EXPECT_EQ(ssh_destination(s), "me@box.lan");
}

// Looks mostly at the last argument, where the remote command ends up. The two servers differ in
// the flag that selects the thread folder.
TEST(SshCommand, TerminalLaunches) {
  testing::TempHome home;
  ssh_servers_put("plain", false);
  ssh_servers_put("full", true);
  auto last = [](const std::optional<SshLaunch>& l) { return l ? l->args.back() : "<none>"; };
  EXPECT_FALSE(ssh_terminal_command("ssh:nobody", "x", false));
  auto htop = ssh_terminal_command("ssh:plain", "htop", true);
  ASSERT_TRUE(htop);
  EXPECT_EQ(htop->program, "ssh");
  // The tail is "-t", the destination, then the remote command, so "-t" is third from the end.
  EXPECT_EQ(htop->args[htop->args.size() - 3], "-t");
  EXPECT_EQ(last(htop), "sh -lc 'htop; exec \"${SHELL:-/bin/sh}\" -l'");
  // Each quote around hi becomes the four characters '\'' inside the outer pair.
  EXPECT_EQ(last(ssh_terminal_command("ssh:plain", "echo 'hi'", false)),
            "sh -lc 'echo '\\''hi'\\'''");

  using Folder = std::optional<std::filesystem::path>;
  // The unused argument is still passed, as '', which keeps one command template for all three
  // kinds of path.
  EXPECT_EQ(last(ssh_folder_shell_command("ssh:plain", Folder("~"), {}, {})),
            "sh -c 'cd -- \"$HOME\" && exec \"${SHELL:-/bin/sh}\" -l' sh ''");
  EXPECT_EQ(last(ssh_folder_shell_command("ssh:plain", Folder("~/src/app"), {}, {})),
            "sh -c 'cd -- \"$HOME/$1\" && exec \"${SHELL:-/bin/sh}\" -l' sh 'src/app'");
  // An absolute path is handed over whole as $1; its quote is escaped for the account's shell on
  // the server.
  EXPECT_EQ(last(ssh_folder_shell_command("ssh:plain", Folder("/srv/it's"), {}, {})),
            "sh -c 'cd -- \"$1\" && exec \"${SHELL:-/bin/sh}\" -l' sh '/srv/it'\\''s'");
  const std::string thread_dir =
      "sh -c 'dir=\"$HOME/.mirvane/remote/threads/42\"; mkdir -p \"$dir\" && cd -- \"$dir\" && "
      "exec \"${SHELL:-/bin/sh}\" -l'";
  // An empty folder counts as none given, and each of these ids is refused, so all five cases end
  // in the folder of thread 42.
  for (const char* bad : {"", ".", "..", "../x", "a b"})
    EXPECT_EQ(last(ssh_folder_shell_command("ssh:plain", Folder(""), std::string(bad), 42)),
              thread_dir)
        << bad;
  // An accepted bot id wins over the thread given beside it.
  EXPECT_EQ(last(ssh_folder_shell_command("ssh:plain", {}, std::string("a.b_c-1"), 42)),
            "sh -c 'dir=\"$HOME/.mirvane/bots/a.b_c-1/workspace\"; mkdir -p \"$dir\" && cd -- "
            "\"$dir\" && exec \"${SHELL:-/bin/sh}\" -l'");
  EXPECT_NE(last(ssh_folder_shell_command("ssh:full", {}, {}, 42)).find("$HOME/.mirvane/threads/42"),
            std::string::npos);
  // No remote command is added, so the last argument is the destination itself, here the host
  // "plain".
  EXPECT_EQ(last(ssh_folder_shell_command("ssh:plain", {}, {}, {})), "plain");
}

// Each case checks two separate readings of the same standard error: the message for the user,
// which also depends on the sign-in method, and whether the failure is transient, which is judged
// from the text alone.
TEST(SshCommand, StandardErrorToMessages) {
  SshServer s = box();
  struct Case {
    SshAuth auth;
    const char* err;
    std::string message;
    bool transient;
  };
  const std::string closed =
      "Box closed the connection before the sign-in, several times in a row. Its SSH service or the "
      "network on the way may be limiting new connections; try again in a moment.";
  // Unrecognised output yields its last non-blank line, trimmed, and blank output yields "ssh
  // failed". Where several known phrases occur, precedence matters: a failed host key check wins
  // over "Permission denied", and a refused password wins over the closed connection after it.
  const std::vector<Case> cases = {
      {SshAuth::Default, "ssh: connect to host x port 22: Connection timed out\r\n",
       "ssh: connect to host x port 22: Connection timed out", false},
      {SshAuth::Default, "", "ssh failed", false},
      {SshAuth::Default, " \n\t\n", "ssh failed", false},
      {SshAuth::Default, "a\nlast line  \n\n", "last line", false},
      {SshAuth::Password, "Permission denied (password).\nConnection closed by 1.2.3.4 port 22\n",
       "Box did not accept the password.", true},
      {SshAuth::Default, "Permission denied (publickey).",
       "Box refused the sign-in. Check the user name, and that your SSH key or agent is accepted "
       "there; or sign in with a password or an identity file.",
       false},
      {SshAuth::Identity, "Permission denied",
       "Box did not accept the identity file. A key with a passphrase must be in your SSH agent.",
       false},
      {SshAuth::Default, "Host key verification failed.\nPermission denied",
       "The host key of Box is not the one it had before. If the server was reinstalled, run "
       "`ssh-keygen -R box.lan` in a terminal and try again.",
       false},
      {SshAuth::Default, "kex_exchange_identification: read: Connection reset by peer", closed, true},
      {SshAuth::Default, "channel 0: open failed: administratively prohibited: open failed",
       "Box does not allow TCP forwarding (AllowTcpForwarding), which Mirvane needs to reach its "
       "agents.",
       false},
  };
  for (const Case& c : cases) {
    s.auth = c.auth;
    EXPECT_EQ(classify_ssh_error(s, c.err), c.message) << c.err;
    EXPECT_EQ(ssh_is_transient_failure(c.err), c.transient) << c.err;
  }
  EXPECT_EQ(err_ssh_no_answer(s).full(), "Box did not answer in time");
}

// The counter belongs to the caller and moves only when a delay is granted: errors that are not
// dropped runs leave it at 0. For dropped runs the wait grows by 500 each time, and the sixth call
// gives none, which ends the loop with the counter at 5.
TEST(SshCommand, RetriesOnlyDroppedRunsFiveTimes) {
  uint32_t retries = 0;
  EXPECT_FALSE(ssh_retry_delay(SshError{SshErrorKind::plain, base::Error("x")}, retries));
  EXPECT_FALSE(ssh_retry_delay(ssh_pty_unsupported(), retries));
  EXPECT_EQ(retries, 0u);
  std::vector<long> waits;
  while (auto d = ssh_retry_delay(ssh_dropped("closed"), retries)) waits.push_back(d->count());
  EXPECT_EQ(waits, (std::vector<long>{500, 1000, 1500, 2000, 2500}));
  EXPECT_EQ(retries, 5u);
}

}  // namespace
}  // namespace mirvane::core
