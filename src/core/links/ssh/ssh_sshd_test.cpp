// Commands and tunnels through a real sshd on loopback: key sign-in, a key
// the server refuses, a changed host key, a server that forbids TCP
// forwarding, a tunnel to a WebSocket service on the server's loopback, and
// uploads to a server that runs no service.
#include "base/net/asio_names.h"
#include "core/links/ssh/ssh_run.h"
#include "core/links/ssh/ssh_tunnel.h"
#include "core/links/ssh/ssh_upload.h"

#include "base/files.h"
#include "loopback_ws_service.h"
#include "run_async.h"
#include "scoped_env.h"
#include "sshd_server.h"
#include "sshd_setup.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace mirvane::core {
namespace {

using testing::echo_through;
using testing::LoopbackService;

SshServer server_of(const testing::Sshd& sshd) { return testing::sshd_server(sshd); }

// Blocks until the command has ended. The 60 s default applies to each attempt, not to the retries
// together.
base::Result<std::string> run(const SshServer& s, std::string command, std::string input = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return testing::run_async(ssh_run(s, std::move(command), std::move(input), limit));
}

// The steps share one known_hosts file and run in a fixed order: the first sign-in records the
// host key, and a later step overwrites it, after which no sign-in can succeed. The last step can
// still follow because its client never starts.
TEST(SshSshd, CommandsSignInWithAKeyAndReportRefusals) {
  testing::SshdSetup t;
  SKIP_WITHOUT_SSHD(t);
  SshServer s = server_of(t.sshd);

  // cat returns only when its input ends, so the reply shows both that the bytes arrived and that
  // the pipe was closed behind them.
  auto out = run(s, "printf 'hi %s\\n' \"$(cat)\"", "abc");
  ASSERT_TRUE(out.ok()) << out.error().full();
  EXPECT_EQ(*out, "hi abc\n");
  // The host key was accepted on first use.
  auto known = base::read_file(t.sshd.known_hosts());
  ASSERT_TRUE(known.ok());
  EXPECT_NE(known->find("ssh-ed25519"), std::string::npos);
  // Empty input: the remote side sees its end at once.
  auto counted = run(s, "wc -c");
  ASSERT_TRUE(counted.ok()) << counted.error().full();
  EXPECT_EQ(*counted, "0\n");

  SshServer other = s;
  other.identity_file = t.sshd.other_key().string();
  auto refused = run(other, "true");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(),
            "Loop did not accept the identity file. A key with a passphrase must be in your SSH agent.");

  // Of several lines on standard error the last one becomes the message, here for exit code 3.
  auto failing = run(s, "echo first >&2; echo 'the last line' >&2; exit 3");
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error().full(), "the last line");

  // 1.5 s has to cover the sign-in as well and is far below the 30 s sleep, so only the limit can
  // end this run.
  auto slow = run(s, "sleep 30", {}, std::chrono::milliseconds(1500));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().full(), "Loop did not answer in time");

  // Another key for the same address: the host key changed.
  ASSERT_TRUE(base::write_file_atomic(
                  t.sshd.known_hosts(),
                  "[127.0.0.1]:" + std::to_string(t.sshd.port()) +
                      " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n")
                  .ok());
  // ssh compares host keys before the user signs in, so the right identity file does not help
  // here.
  auto changed = run(s, "true");
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().full(),
            "The host key of Loop is not the one it had before. If the server was reinstalled, run "
            "`ssh-keygen -R 127.0.0.1` in a terminal and try again.");

  testing::ScopedEnv missing;
  missing.set("MIRVANE_SSH", (t.home.root() / "no-such-ssh").string());
  auto not_started = run(s, "true");
  ASSERT_FALSE(not_started.ok());
  // Only the top message is compared; the cause beneath it is the system's own text.
  EXPECT_EQ(not_started.error().message(), "cannot run ssh; is OpenSSH installed?");
}

TEST(SshSshd, TunnelsReachServicesOnTheServersLoopback) {
  testing::SshdSetup t;
  SKIP_WITHOUT_SSHD(t);
  const SshServer s = server_of(t.sshd);
  // With false the service leaves out the header that marks a terminal service. The same port and
  // token stand for both endpoints, and the space in the token makes each tunnel depend on its
  // encoding in the URL.
  LoopbackService plain(false);
  Endpoints e{"tok en", plain.port(), "tok en", plain.port()};

  for (SshServiceKind kind : {SshServiceKind::Sync, SshServiceKind::Agent, SshServiceKind::Browser}) {
    auto opened = testing::run_async(open_ssh_service(s, e, kind));
    auto* link = std::get_if<ServiceLink>(&opened);
    ASSERT_TRUE(link) << std::get<SshError>(opened).error.full();
    EXPECT_EQ(echo_through(*link, "ping"), "ping");
  }
  // Without the service header the terminal service counts as missing.
  auto pty = testing::run_async(open_ssh_service(s, e, SshServiceKind::Pty));
  ASSERT_TRUE(std::holds_alternative<SshError>(pty));
  EXPECT_EQ(std::get<SshError>(pty).kind, SshErrorKind::pty_unsupported);

  LoopbackService terminals(true);
  Endpoints pty_endpoints{"tok en", terminals.port(), "tok en", terminals.port()};
  auto opened = testing::run_async(open_ssh_service(s, pty_endpoints, SshServiceKind::Pty));
  ASSERT_TRUE(std::holds_alternative<ServiceLink>(opened));

  // A wrong token: the upgrade is refused, and ssh said nothing.
  Endpoints wrong = e;
  // Sync signs in with the core token, so spoiling that one is enough.
  wrong.core_token = "nope";
  auto refused = testing::run_async(open_ssh_service(s, wrong, SshServiceKind::Sync));
  ASSERT_TRUE(std::holds_alternative<SshError>(refused));
  EXPECT_EQ(std::get<SshError>(refused).error.message(), "the server's agent service did not answer");
}

TEST(SshSshd, AServerWithoutForwardingSaysSo) {
  // Sign-in still works with this option; only the channel to the service is refused, and the
  // message comes from what ssh writes to its standard error.
  testing::SshdSetup t({"AllowTcpForwarding no"});
  SKIP_WITHOUT_SSHD(t);
  LoopbackService plain(false);
  Endpoints e{"tok en", plain.port(), "tok en", plain.port()};
  auto opened = testing::run_async(open_ssh_service(server_of(t.sshd), e, SshServiceKind::Sync));
  ASSERT_TRUE(std::holds_alternative<SshError>(opened));
  EXPECT_EQ(std::get<SshError>(opened).error.full(),
            "Loop does not allow TCP forwarding (AllowTcpForwarding), which Mirvane needs to reach "
            "its agents.");
}

TEST(SshTunnel, EndpointsAndUrls) {
  // Members that are not needed, such as pid and version, are ignored.
  auto e = endpoints_from_json(
      R"({"pid":1,"port":4100,"token":"a b/c","version":"0.1.44","agent":{"port":4200,"token":"z"}})");
  ASSERT_TRUE(e.ok()) << e.error().full();
  EXPECT_TRUE(endpoints_usable(*e));
  // Form encoding turns the space into + and the slash into %2F. Sync and Pty use port 4100 with
  // the core token, Agent uses 4200 with its own.
  EXPECT_EQ(ssh_service_url(*e, SshServiceKind::Sync), "ws://127.0.0.1:4100/sync?token=a+b%2Fc");
  EXPECT_EQ(ssh_service_url(*e, SshServiceKind::Agent), "ws://127.0.0.1:4200/ws?token=z");
  EXPECT_EQ(ssh_service_url(*e, SshServiceKind::Pty), "ws://127.0.0.1:4100/pty?token=a+b%2Fc");
  // No agent object, then a port that is null: both fail in parsing. Port 0 parses and is turned
  // down only by endpoints_usable.
  EXPECT_FALSE(endpoints_from_json(R"({"port":1,"token":"t"})").ok());
  EXPECT_FALSE(endpoints_from_json(R"({"port":null,"token":"t","agent":{"port":1,"token":"t"}})").ok());
  auto zero = endpoints_from_json(R"({"port":0,"token":"t","agent":{"port":1,"token":"t"}})");
  ASSERT_TRUE(zero.ok());
  EXPECT_FALSE(endpoints_usable(*zero));
}

TEST(SshUpload, EachUploadGetsAPrivateFolderOfItsOwn) {
  testing::SshdSetup t;
  SKIP_WITHOUT_SSHD(t);
  SshServer s = server_of(t.sshd);

  // The same name twice: the second upload must neither fail nor replace the first, whose text is
  // read back below.
  auto first = testing::run_async(ssh_upload_file(s, "my report.txt", "hello\n"));
  auto second = testing::run_async(ssh_upload_file(s, "my report.txt", "again"));
  ASSERT_TRUE(first.ok()) << first.error().full();
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_NE(*first, *second);
  // The server's home is a folder on this machine, so the uploaded files can be checked directly.
  const std::filesystem::path files = t.sshd.home() / ".mirvane/remote/files";
  EXPECT_TRUE(first->starts_with(files.string() + "/")) << *first;
  EXPECT_TRUE(first->ends_with("/my_report.txt")) << *first;
  auto text = base::read_file(*first);
  EXPECT_EQ(text.ok() ? *text : std::string(), "hello\n");
  struct stat st {};
  ASSERT_EQ(::stat(std::filesystem::path(*first).parent_path().c_str(), &st), 0);
  // The mask drops the file type bits; 0700 leaves the folder to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace mirvane::core
