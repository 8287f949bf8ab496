// The shared connection to a configured server, a real sshd on loopback:
// several tunnels and commands are one sign-in, a master that dies is
// replaced, removing or changing the server or stopping the service ends
// its master, a refused tunnel is reported as before, and runs sign in on
// their own when no master can be set up.
#include "core/links/ssh/ssh_master.h"

#include "core/links/ssh/settings.h"
#include "core/links/ssh/ssh_run.h"
#include "core/links/ssh/ssh_tunnel.h"
#include "core/links/ssh/ssh_upload.h"
#include "core/model/ssh_records/servers.h"

#include "base/files.h"
#include "eventually.h"
#include "loopback_ws_service.h"
#include "platform/process.h"
#include "run_async.h"
#include "sshd_server.h"
#include "sshd_setup.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::echo_through;
using testing::LoopbackService;

base::Result<std::string> run(const SshServer& s, std::string command, std::string input = {}) {
  return testing::run_async(ssh_run(s, std::move(command), std::move(input), std::chrono::seconds(60)));
}

ServiceLink open_link(const SshServer& s, const Endpoints& e, SshServiceKind kind) {
  auto opened = testing::run_async(open_ssh_service(s, e, kind));
  if (auto* failed = std::get_if<SshError>(&opened)) ADD_FAILURE() << failed->error.full();
  return std::get<ServiceLink>(std::move(opened));
}

// The server as Settings stores it: sign-ins with the fixture's key.
SshServer saved(const testing::Sshd& sshd) {
  SshServer request = testing::sshd_server(sshd, "");
  auto stored = ssh_server_save(request);
  EXPECT_TRUE(stored.ok()) << stored.error().full();
  return stored.ok() ? *stored : request;
}

// A real sshd with its server saved, and a loopback service on this side
// for tunnels to reach.
struct SavedSshd : testing::SshdSetup {
  explicit SavedSshd(std::vector<std::string> extra = {}) : SshdSetup(std::move(extra)) {
    if (!sshd.skip_reason()) s = saved(sshd);
  }

  SshServer s;
  LoopbackService service{false};
  const Endpoints e{"tok en", service.port(), "tok en", service.port()};
};

TEST(SshMaster, SeveralTunnelsAndCommandsAreOneSignIn) {
  SavedSshd t;
  SKIP_WITHOUT_SSHD(t);
  const SshServer& s = t.s;
  const Endpoints& e = t.e;

  // All at once: the first need of the server comes from all of them.
  std::vector<testing::Started<SshLinkResult>> opening;
  for (SshServiceKind kind : {SshServiceKind::Sync, SshServiceKind::Agent, SshServiceKind::Browser})
    opening.push_back(testing::start_async(open_ssh_service(s, e, kind)));
  auto greeted = testing::start_async(ssh_run(s, "printf 'hi %s\\n' \"$(cat)\"", "abc", std::chrono::seconds(60)));
  auto uploaded = testing::start_async(ssh_upload_file(s, "notes.txt", "some notes\n"));
  std::vector<ServiceLink> links;
  for (auto& o : opening) {
    auto opened = o.get();
    auto* link = std::get_if<ServiceLink>(&opened);
    ASSERT_TRUE(link) << std::get<SshError>(opened).error.full();
    links.push_back(std::move(*link));
  }
  auto hi = greeted.get();
  ASSERT_TRUE(hi.ok()) << hi.error().full();
  EXPECT_EQ(*hi, "hi abc\n");
  auto path = uploaded.get();
  ASSERT_TRUE(path.ok()) << path.error().full();
  auto text = base::read_file(*path);
  EXPECT_EQ(text.ok() ? *text : std::string(), "some notes\n");
  // Every tunnel, open side by side, carries data both ways.
  for (size_t i = 0; i < links.size(); ++i) {
    const std::string message = "ping " + std::to_string(i) + std::string(100000, 'x');
    EXPECT_EQ(echo_through(links[i], message), message);
  }
  // And a command after them goes the same way.
  auto counted = run(s, "wc -c", "12345");
  ASSERT_TRUE(counted.ok()) << counted.error().full();
  EXPECT_EQ(*counted, "5\n");
  EXPECT_EQ(t.sshd.sign_ins(), 1u);
  ASSERT_TRUE(ssh_master_pid(s.id));
  ssh_master_stop(s.id);
}

TEST(SshMaster, AMasterThatDiesIsReplaced) {
  SavedSshd t;
  SKIP_WITHOUT_SSHD(t);
  const SshServer& s = t.s;
  const Endpoints& e = t.e;

  auto first = run(s, "echo one");
  ASSERT_TRUE(first.ok()) << first.error().full();
  const auto dead = ssh_master_pid(s.id);
  ASSERT_TRUE(dead);
  ASSERT_TRUE(platform::signal_process(*dead, SIGKILL));
  ASSERT_TRUE(testing::wait_process_gone(*dead));

  auto second = run(s, "echo two");
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_EQ(*second, "two\n");
  ServiceLink link = open_link(s, e, SshServiceKind::Sync);
  EXPECT_EQ(echo_through(link, "after"), "after");
  const auto now = ssh_master_pid(s.id);
  ASSERT_TRUE(now);
  EXPECT_NE(*now, *dead);
  EXPECT_EQ(t.sshd.sign_ins(), 2u);
  ssh_master_stop(s.id);
}

// What ends a server's master: its process gone, its socket removed.
TEST(SshMaster, RemovingOrChangingTheServerOrStoppingEndsItsMaster) {
  testing::SshdSetup t;
  SKIP_WITHOUT_SSHD(t);
  // The same key under another name: a change of the server's settings.
  const fs::path copy = t.home.root() / "copied_key";
  ASSERT_TRUE(base::write_file_atomic(copy, *base::read_file(t.sshd.key()), 0600).ok());

  struct Case {
    const char* what;
    std::function<void(const SshServer&)> end;
    bool works_after;
  };
  const std::vector<Case> cases = {
      {"removed", [](const SshServer& s) { ASSERT_TRUE(ssh_server_remove(s.id).ok()); }, false},
      {"changed",
       [&](const SshServer& s) {
         SshServer changed = s;
         changed.identity_file = copy.string();
         ASSERT_TRUE(ssh_server_save(changed).ok());
       },
       true},
      {"service stopped", [](const SshServer&) { ssh_masters_stop_all(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SshServer s = saved(t.sshd);
    auto out = run(s, "echo up");
    ASSERT_TRUE(out.ok()) << out.error().full();
    const auto pid = ssh_master_pid(s.id);
    const auto socket = ssh_master_socket(s.id);
    ASSERT_TRUE(pid && socket);
    EXPECT_TRUE(fs::exists(*socket));
    c.end(s);
    EXPECT_TRUE(testing::wait_process_gone(*pid));
    EXPECT_FALSE(fs::exists(*socket));
    EXPECT_FALSE(ssh_master_pid(s.id));
    if (!c.works_after) continue;
    auto now = ssh_server_for_device(ssh_device_id(s.id));
    ASSERT_TRUE(now);
    auto again = run(*now, "echo again");
    ASSERT_TRUE(again.ok()) << again.error().full();
    auto replaced = ssh_master_pid(s.id);
    ASSERT_TRUE(replaced);
    EXPECT_NE(*replaced, *pid);
    ssh_master_stop(s.id);
  }
}

// Where the control sockets go, by the runtime folder: there when ssh can
// name a socket in it, else in a private folder of the system's temporary
// folder; short enough for ssh's temporary name beside them too.
TEST(SshMaster, ControlSocketsLieWhereSshCanNameThem) {
  testing::SshdSetup t;
  SKIP_WITHOUT_SSHD(t);
  const SshServer s = saved(t.sshd);
  struct Case {
    const char* what;
    std::string folder;
    bool used;
  };
  const std::vector<Case> cases = {
      {"plain", "run", true},
      // ssh splits an -o value at white space.
      {"with a space", "run dir", true},
      // ssh expands ${NAME} in a control path.
      {"with ${HOME}", "run${HOME}", false},
      {"too deep for a socket address", std::string(100, 'r'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path runtime = t.home.root() / c.folder;
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    t.env.set("XDG_RUNTIME_DIR", runtime.string());
    ssh_masters_stop_all();
    const size_t before = t.sshd.sign_ins();
    for (const char* word : {"one", "two"}) {
      auto out = run(s, std::string("echo ") + word);
      ASSERT_TRUE(out.ok()) << out.error().full();
      EXPECT_EQ(*out, std::string(word) + "\n");
    }
    EXPECT_EQ(t.sshd.sign_ins() - before, 1u);
    const auto socket = ssh_master_socket(s.id);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->parent_path().parent_path() == runtime, c.used) << *socket;
    EXPECT_LE(socket->string().size() + 17, 107u) << *socket;
    EXPECT_EQ(fs::status(socket->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    ssh_masters_stop_all();
    EXPECT_FALSE(fs::exists(socket->parent_path()));
  }
}

// The server's refusal of a tunnel reaches the master; the client's error
// still says what it was.
TEST(SshMaster, AServerWithoutForwardingSaysSoThroughTheSharedConnection) {
  SavedSshd t({"AllowTcpForwarding no"});
  SKIP_WITHOUT_SSHD(t);
  const SshServer& s = t.s;
  const Endpoints& e = t.e;
  auto up = run(s, "echo up");
  ASSERT_TRUE(up.ok()) << up.error().full();
  ASSERT_TRUE(ssh_master_pid(s.id));
  auto opened = testing::run_async(open_ssh_service(s, e, SshServiceKind::Sync));
  ASSERT_TRUE(std::holds_alternative<SshError>(opened));
  EXPECT_EQ(std::get<SshError>(opened).error.full(),
            "Loop does not allow TCP forwarding (AllowTcpForwarding), which Mirvane needs to reach "
            "its agents.");
  EXPECT_EQ(t.sshd.sign_ins(), 1u);
  ssh_master_stop(s.id);
}

// A master that never comes up (here the client refuses to start one):
// every run signs in on its own, as without sharing.
TEST(SshMaster, WithoutAMasterEachRunSignsInOnItsOwn) {
  SavedSshd t;
  SKIP_WITHOUT_SSHD(t);
  const SshServer& s = t.s;
  const Endpoints& e = t.e;
  const fs::path client = t.home.root() / "no-master-ssh";
  ASSERT_TRUE(base::write_file_atomic(client,
                                      "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -M ] && exit 255; done\nexec " +
                                          t.sshd.client().string() + " \"$@\"\n",
                                      0755)
                  .ok());
  t.env.set("MIRVANE_SSH", client.string());

  auto first = run(s, "echo one");
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_EQ(*first, "one\n");
  ServiceLink link = open_link(s, e, SshServiceKind::Agent);
  EXPECT_EQ(echo_through(link, "through"), "through");
  auto second = run(s, "echo two");
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_FALSE(ssh_master_pid(s.id));
  EXPECT_EQ(t.sshd.sign_ins(), 3u);
  ssh_master_stop(s.id);
}

}  // namespace
}  // namespace mirvane::core
