// A signed-in device shares the server with its account: the server,
// reached over SSH, joins the account at the relay through its own
// `service enroll-ssh`.
//
// A real sshd server gets this program installed from a loopback release
// store (a package whose checksum file is signed with a throwaway release
// key), starts a real `mirvane serve` there, and the device road opens its
// sync listener through an `ssh -W` tunnel. A package whose signature does
// not verify is never installed.
#include "core/links/remote/account_state.h"
#include "core/serve/control/server_invitation.h"
#include "core/links/ssh/bootstrap.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/zorbel_bridge/local_service.h"

#include "base/files.h"
#include "platform/process.h"
#include "relay_standin.h"
#include "run_async.h"
#include "serve_child.h"
#include "ssh_release_server.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <thread>

namespace mirvane {
namespace {

namespace fs = std::filesystem;

TEST(SshBootstrapServe, InstallsTheSignedPackageStartsTheServiceAndTunnelsToSync) {
  testing::SshReleaseServer s(false, MIRVANE_EXE);
  if (auto why = s.skip()) GTEST_SKIP() << *why;
  ASSERT_FALSE(s.failure()) << *s.failure();
  auto opened = testing::run_async(core::bootstrap_ssh_server(s.device(), core::SshServiceKind::Sync),
                                   std::chrono::seconds(300));
  auto* link = std::get_if<core::ServiceLink>(&opened);
  if (!link) {
    auto log = base::read_file(s.sshd().home() / ".mirvane/remote/serve.log");
    FAIL() << std::get<core::SshError>(opened).error.full()
           << "\nserve.log: " << (log.ok() ? *log : std::string());
  }
  EXPECT_TRUE(fs::exists(s.sshd().home() / ".mirvane" / "remote" / "mirvane"));
  EXPECT_TRUE(fs::exists(s.sshd().home() / ".mirvane" / "core.json"));
  // The upload name is gone; nothing of the install folder is left.
  for (const auto& e : fs::directory_iterator(s.sshd().home() / ".mirvane" / "remote"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".install.")) << e.path();

  // The next request goes straight through the cached endpoints, and the
  // device road serves the agent daemon the same way.
  auto again = testing::run_async(core::open_device_service(s.device(), "zorbel"),
                                  std::chrono::seconds(120));
  ASSERT_TRUE(again.ok()) << again.error().full();
  auto refused = testing::run_async(core::open_device_service(s.device(), "mirvane.other"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "not available on a server reached over SSH");
  auto removed = testing::run_async(core::open_device_service("ssh:gone", "mirvane"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().full(), "this server was removed from Settings → Devices");
}

TEST(SshBootstrapServe, AForgedSignatureInstallsNothing) {
  testing::SshReleaseServer s(true, MIRVANE_EXE);
  if (auto why = s.skip()) GTEST_SKIP() << *why;
  ASSERT_FALSE(s.failure()) << *s.failure();
  auto opened = testing::run_async(core::bootstrap_ssh_server(s.device(), core::SshServiceKind::Sync),
                                   std::chrono::seconds(300));
  ASSERT_TRUE(std::holds_alternative<core::SshError>(opened));
  const std::string error = std::get<core::SshError>(opened).error.full();
  EXPECT_TRUE(error.starts_with("Mirvane cannot verify the server package: ")) << error;
  EXPECT_FALSE(fs::exists(s.sshd().home() / ".mirvane" / "remote" / "mirvane"));
}

TEST(SshBootstrapServe, SharingEnrolsTheServerInTheAccount) {
  testing::SshReleaseServer s(false, MIRVANE_EXE);
  if (auto why = s.skip()) GTEST_SKIP() << *why;
  ASSERT_FALSE(s.failure()) << *s.failure();
  testing::RelayStandIn relay;
  auto cred = relay.add_device("lead-box");
  testing::relay_sign_in(s.home().home(), relay, cred);
  core::remote::credential_load();

  namespace codec = base::codec;
  codec::Value gone = codec::Value::object();
  gone.set("id", codec::Value("gone"));
  auto removed = testing::run_async(core::remote::ssh_share_method(std::move(gone)));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().full(), "this server was removed from Settings → Devices");

  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(s.id));
  auto shared = testing::run_async(core::remote::ssh_share_method(std::move(params)),
                                   std::chrono::seconds(400));
  if (!shared.ok()) {
    auto log = base::read_file(s.sshd().home() / ".mirvane/remote/serve.log");
    core::remote::sign_out();
    FAIL() << shared.error().full() << "\nserve.log: " << (log.ok() ? *log : std::string());
  }
  ASSERT_TRUE(shared->is_string());
  const std::string server_id = shared->as_string();
  EXPECT_NE(server_id, cred["device_id"].get<std::string>());
  EXPECT_TRUE(relay.control("devices").contains(server_id)) << relay.control("devices").dump();
  EXPECT_TRUE(testing::poll_until([&] { return relay.online_with(server_id, "mirvane"); }))
      << relay.control("devices").dump();
  EXPECT_TRUE(fs::exists(s.sshd().home() / ".mirvane" / "wumbra.json"));
  core::remote::sign_out();
}

}  // namespace
}  // namespace mirvane
