// A signed-in device shares the server with its account: the server,
// reached over SSH, joins the account at the relay through its own
// `service enroll-ssh`.
//
// A real sshd server gets this program installed from a loopback release
// store (a package whose checksum file is signed with a throwaway release
// key), starts a real `mirvane serve` there, and the device road opens its
// sync listener through an `ssh -W` tunnel. A package whose signature does
// not verify is never installed.
#include "core/remote/account_state.h"
#include "core/remote/server_invitation.h"
#include "core/ssh/bootstrap.h"
#include "core/ssh/servers.h"
#include "core/zorbel_bridge/local_service.h"

#include "base/files.h"
#include "file_store.h"
#include "platform/process.h"
#include "relay_standin.h"
#include "serve_child.h"
#include "run_async.h"
#include "scoped_env.h"
#include "signing_key.h"
#include "sshd.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <thread>

namespace mirvane {
namespace {

namespace fs = std::filesystem;

struct Release {
  fs::path store;
  std::string public_key;
};

// The store's files for this version on linux_x86_64: the package (its
// member `mirvane` runs the real executable), its checksum file and the
// checksum's signature, made by another key when `forged`.
Release make_release(const fs::path& root, bool forged) {
  testing::SigningKey key(root);
  fs::create_directories(root / "forger");
  testing::SigningKey forger(root / "forger");
  const fs::path work = root / "package";
  fs::create_directories(work);
  EXPECT_TRUE(base::write_file_atomic(work / "mirvane",
                                      std::string("#!/bin/sh\nexec ") + MIRVANE_EXE + " \"$@\"\n", 0755)
                  .ok());
  const fs::path dir = root / "store" / "releases" / "0.1.44";
  fs::create_directories(dir);
  const fs::path package = dir / "mirvane-server_0.1.44_linux_x86_64.tar.gz";
  testing::SigningKey::run({"tar", "-czf", package.string(), "-C", work.string(), "mirvane"});
  const std::string digest = testing::SigningKey::run({"sha256sum", package.string()}).substr(0, 64);
  const fs::path sum = package.string() + ".sha256";
  EXPECT_TRUE(base::write_file_atomic(sum, digest + "  " + package.filename().string() + "\n").ok());
  EXPECT_TRUE(base::write_file_atomic(package.string() + ".sha256.sig",
                                      (forged ? forger : key).sign(sum))
                  .ok());
  return {root / "store", key.public_b64};
}

struct ServerSide {
  explicit ServerSide(bool forged) : release(make_release(dirs.path(), forged)), store(release.store) {
    if (sshd.skip_reason() || !store.up()) return;
    fs::create_directories(home.home());
    fs::create_directories(dirs.path() / "zorbel");
    EXPECT_TRUE(base::write_file_atomic(dirs.path() / "zorbel" / "config.json",
                                        "{\"release_public_key\": \"" + release.public_key + "\"}")
                    .ok());
    env.set("ZORBEL_HOME", (dirs.path() / "zorbel").string());
    env.set("MIRVANE_SSH", sshd.client().string());
    env.set("MIRVANE_CDN", store.url());
    env.set("MIRVANE_SERVER_PACKAGE", std::nullopt);
    const std::string ssh_json = R"({"servers":[{"id":")" + id + R"(","name":"Loop","host":"127.0.0.1","user":")" +
                                 sshd.user() + R"(","port":)" + std::to_string(sshd.port()) +
                                 R"(,"auth":"identity","identity_file":")" + sshd.key().string() +
                                 R"(","core":true}]})";
    EXPECT_TRUE(base::write_file_atomic(home.home() / "ssh.json", ssh_json).ok());
  }
  std::optional<std::string> skip() const {
    if (sshd.skip_reason()) return sshd.skip_reason();
    if (!store.up()) return std::string("the loopback file store did not start");
    return std::nullopt;
  }

  const std::string id = "00112233445566778899aabbccddeeff";
  testing::TempHome home;
  testing::TempDir dirs;
  testing::Sshd sshd;
  Release release;
  testing::FileStore store;
  testing::ScopedEnv env;
};

TEST(SshBootstrapServe, InstallsTheSignedPackageStartsTheServiceAndTunnelsToSync) {
  ServerSide s(false);
  if (auto why = s.skip()) GTEST_SKIP() << *why;
  auto opened = testing::run_async(core::bootstrap_ssh_server("ssh:" + s.id, core::SshServiceKind::Sync),
                                   std::chrono::seconds(300));
  auto* link = std::get_if<core::ServiceLink>(&opened);
  if (!link) {
    auto log = base::read_file(s.sshd.home() / ".mirvane/remote/serve.log");
    FAIL() << std::get<core::SshError>(opened).error.full()
           << "\nserve.log: " << (log.ok() ? *log : std::string());
  }
  EXPECT_TRUE(fs::exists(s.sshd.home() / ".mirvane" / "remote" / "mirvane"));
  EXPECT_TRUE(fs::exists(s.sshd.home() / ".mirvane" / "core.json"));
  // The upload name is gone; nothing of the install folder is left.
  for (const auto& e : fs::directory_iterator(s.sshd.home() / ".mirvane" / "remote"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".install.")) << e.path();

  // The next request goes straight through the cached endpoints, and the
  // device road serves the agent daemon the same way.
  auto again = testing::run_async(core::open_device_service("ssh:" + s.id, "zorbel"),
                                  std::chrono::seconds(120));
  ASSERT_TRUE(again.ok()) << again.error().full();
  auto refused = testing::run_async(core::open_device_service("ssh:" + s.id, "mirvane.other"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "not available on a server reached over SSH");
  auto removed = testing::run_async(core::open_device_service("ssh:gone", "mirvane"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().full(), "this server was removed from Settings → Devices");
}

TEST(SshBootstrapServe, AForgedSignatureInstallsNothing) {
  ServerSide s(true);
  if (auto why = s.skip()) GTEST_SKIP() << *why;
  auto opened = testing::run_async(core::bootstrap_ssh_server("ssh:" + s.id, core::SshServiceKind::Sync),
                                   std::chrono::seconds(300));
  ASSERT_TRUE(std::holds_alternative<core::SshError>(opened));
  const std::string error = std::get<core::SshError>(opened).error.full();
  EXPECT_TRUE(error.starts_with("Mirvane cannot verify the server package: ")) << error;
  EXPECT_FALSE(fs::exists(s.sshd.home() / ".mirvane" / "remote" / "mirvane"));
}

TEST(SshBootstrapServe, SharingEnrolsTheServerInTheAccount) {
  ServerSide s(false);
  if (auto why = s.skip()) GTEST_SKIP() << *why;
  testing::RelayStandIn relay;
  auto cred = relay.add_device("lead-box");
  testing::relay_sign_in(s.home.home(), relay, cred);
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
    auto log = base::read_file(s.sshd.home() / ".mirvane/remote/serve.log");
    core::remote::sign_out();
    FAIL() << shared.error().full() << "\nserve.log: " << (log.ok() ? *log : std::string());
  }
  ASSERT_TRUE(shared->is_string());
  const std::string server_id = shared->as_string();
  EXPECT_NE(server_id, cred["device_id"].get<std::string>());
  EXPECT_TRUE(relay.control("devices").contains(server_id)) << relay.control("devices").dump();
  EXPECT_TRUE(testing::poll_until([&] { return relay.online_with(server_id, "mirvane"); }))
      << relay.control("devices").dump();
  EXPECT_TRUE(fs::exists(s.sshd.home() / ".mirvane" / "wumbra.json"));
  core::remote::sign_out();
}

}  // namespace
}  // namespace mirvane
