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
#include "core/links/remote/device_list.h"
#include "core/serve/control/server_invitation.h"
#include "core/links/server_updater/desktop_feed.h"
#include "core/links/server_updater/release_index.h"
#include "core/links/server_updater/server_update.h"
#include "core/links/ssh/bootstrap.h"
#include "core/links/ssh/settings.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/zorbel_bridge/local_service.h"

#include "agent_daemon_ping.h"
#include "base/files.h"
#include "platform/process.h"
#include "relay_standin.h"
#include "run_async.h"
#include "serve_child.h"
#include "scoped_env.h"
#include "signing_key.h"
#include "zorbel/daemon/release_signature.h"
#include "ssh_release_server.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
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
  for (const auto& module : testing::server_package_modules())
    EXPECT_TRUE(fs::exists(s.sshd().home() / ".mirvane" / "remote" / module)) << module;
  EXPECT_TRUE(fs::exists(s.sshd().home() / ".mirvane" / "core.json"));
  // The upload name is gone; nothing of the install folder is left.
  for (const auto& e : fs::directory_iterator(s.sshd().home() / ".mirvane" / "remote"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".install.")) << e.path();

  // The next request goes straight through the cached endpoints, and the
  // device road serves the agent daemon the same way.
  auto again = testing::run_async(core::open_device_service(s.device(), "zorbel"),
                                  std::chrono::seconds(120));
  ASSERT_TRUE(again.ok()) << again.error().full();
  EXPECT_EQ(testing::run_async(testing::ping_over(again->ws)), "pong");
  // The probes, the upload, the install, the start and both tunnels went
  // through one shared connection: one sign-in.
  EXPECT_EQ(s.sshd().sign_ins(), 1u);
  auto refused = testing::run_async(core::open_device_service(s.device(), "mirvane.other"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "not available on a server reached over SSH");
  auto removed = testing::run_async(core::open_device_service("ssh:gone", "mirvane"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().full(), "this server was removed from Settings → Devices");
}

// A release made as the README says, by scripts/release-key and
// scripts/make-release: its indexes verify with the printed key and read as
// the updaters read them, and a real sshd server is set up from it.
TEST(SshBootstrapServe, InstallsAReleaseMadeByTheReleaseScripts) {
  const std::string scripts = std::string(MIRVANE_SOURCE_DIR) + "/scripts/";
  const std::string cdn = "https://cdn.example.com/mirvane";
  const fs::path build_bin = fs::path(MIRVANE_EXE).parent_path();
  std::string made;
  testing::SshReleaseServer s([&](const fs::path& root) -> base::Result<testing::SshRelease> {
    // The package's program: this build, without copying it, beside the
    // modules of this build as a build folder holds them.
    const fs::path program = root / "mirvane-program";
    MIRVANE_TRY_STATUS(
        base::write_file_atomic(program, std::string("#!/bin/sh\nexec ") + MIRVANE_EXE + " \"$@\"\n", 0755));
    for (const char* module : {"mirvane-desktop.so", "mirvane-web.so", "mirvane-pdf.so", "mirvane-http.so",
                               "mirvane-images.so", "mirvane-secrets.so"}) {
      std::error_code ec;
      fs::create_hard_link(build_bin / module, root / module, ec);
      if (ec) fs::copy_file(build_bin / module, root / module, ec);
      if (ec) return base::Error(std::string("cannot copy ") + module + ": " + ec.message());
    }
    MIRVANE_TRY(key, testing::SigningKey::run({scripts + "release-key", (root / "keys").string()}));
    while (!key.empty() && key.back() == '\n') key.pop_back();
    MIRVANE_TRY(out, testing::SigningKey::run({scripts + "make-release", "--key", (root / "keys/release-key.pem").string(),
                                               "--store", (root / "store").string(), "--cdn", cdn, "--server",
                                               program.string(), "--desktop", program.string()}));
    made = out;
    return testing::SshRelease{root / "store", key};
  });
  if (auto why = s.skip()) GTEST_SKIP() << *why;
  ASSERT_FALSE(s.failure()) << *s.failure();
  EXPECT_NE(made.find("for MIRVANE_CDN=" + cdn), std::string::npos) << made;
  auto key = core::configured_release_key();
  ASSERT_TRUE(key.ok()) << key.error().full();
  auto private_key = fs::status(s.store().parent_path() / "keys" / "release-key.pem").permissions();
  EXPECT_EQ(private_key & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The server updater's index and the desktop updater's feed.
  auto index = base::read_file(s.store() / "releases/server/latest.txt");
  auto index_sig = base::read_file(s.store() / "releases/server/latest.txt.sig");
  ASSERT_TRUE(index.ok() && index_sig.ok());
  EXPECT_TRUE(core::verify_release_index(*index, *index_sig, *key).ok());
  auto release = core::parse_release_index(*index, core::kServerPlatformKey, cdn);
  ASSERT_TRUE(release.ok()) << release.error().full();
  ASSERT_TRUE(release->has_value()) << *index;
  const std::string version = (*release)->version;
  const std::string server_name = "mirvane-server_" + version + "_linux_x86_64.tar.gz";
  EXPECT_EQ((*release)->url, cdn + "/releases/" + version + "/" + server_name);
  auto server_package = base::read_file(s.store() / "releases" / version / server_name);
  ASSERT_TRUE(server_package.ok());
  // Each package holds the program and the modules its build loads.
  const auto members = [&](const std::string& name) {
    auto listed = testing::SigningKey::run({"tar", "-tzf", (s.store() / "releases" / version / name).string()});
    return listed.ok() ? *listed : listed.error().full();
  };
  EXPECT_EQ(members(server_name), "mirvane\nmirvane-http.so\nmirvane-images.so\nmirvane-secrets.so\n");
  EXPECT_EQ(members("mirvane_" + version + "_linux_x86_64.tar.gz"),
            "mirvane\nmirvane-desktop.so\nmirvane-web.so\nmirvane-pdf.so\nmirvane-http.so\nmirvane-images.so\n"
            "mirvane-secrets.so\n");
  EXPECT_EQ((*release)->sha256, zorbel::sha256_hex(*server_package));
  auto feed = base::read_file(s.store() / "releases/desktop/latest.json");
  auto feed_sig = base::read_file(s.store() / "releases/desktop/latest.json.sig");
  ASSERT_TRUE(feed.ok() && feed_sig.ok());
  EXPECT_TRUE(zorbel::release_signature_verify(*feed, *feed_sig, *key).ok());
  auto offered = core::pending_update_from_feed(*feed, cdn, "0.0.1");
  ASSERT_TRUE(offered.ok()) << offered.error().full();
  ASSERT_TRUE(offered->has_value()) << *feed;
  EXPECT_EQ((*offered)->version, version);
  auto desktop_package = base::read_file(s.store() / "releases" / version / ("mirvane_" + version + "_linux_x86_64.tar.gz"));
  ASSERT_TRUE(desktop_package.ok());
  EXPECT_EQ((*offered)->package.sha256, zorbel::sha256_hex(*desktop_package));

  // The SSH bootstrap installs the signed server package from the store.
  auto opened = testing::run_async(core::bootstrap_ssh_server(s.device(), core::SshServiceKind::Sync),
                                   std::chrono::seconds(300));
  auto* link = std::get_if<core::ServiceLink>(&opened);
  ASSERT_TRUE(link) << std::get<core::SshError>(opened).error.full();
  EXPECT_TRUE(fs::exists(s.sshd().home() / ".mirvane" / "remote" / "mirvane"));
  // Beside it the server build's modules of this build, the ones the
  // program accepts.
  for (const auto& module : testing::server_package_modules()) {
    const fs::path installed_module = s.sshd().home() / ".mirvane" / "remote" / module;
    auto installed = base::read_file(installed_module);
    auto built = base::read_file(build_bin / module);
    ASSERT_TRUE(installed.ok()) << "no " << module << " beside the installed program";
    ASSERT_TRUE(built.ok());
    EXPECT_TRUE(*installed == *built) << "the installed " << module << " is not this build's";
    struct stat st {};
    ASSERT_EQ(::lstat(installed_module.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 022, 0u) << "the loader refuses a module others can write";
  }
}

// A signed package without one of the modules the program loads: the one
// left would not be this build's, so the server is not set up from it.
TEST(SshBootstrapServe, APackageWithoutOneOfTheModulesInstallsNothing) {
  for (const auto& left_out : testing::server_package_modules()) {
    testing::SshReleaseServer s(
        [&](const fs::path& root) { return testing::make_ssh_release(root, false, MIRVANE_EXE, left_out); });
    if (auto why = s.skip()) GTEST_SKIP() << *why;
    ASSERT_FALSE(s.failure()) << *s.failure();
    auto opened = testing::run_async(core::bootstrap_ssh_server(s.device(), core::SshServiceKind::Sync),
                                     std::chrono::seconds(300));
    ASSERT_TRUE(std::holds_alternative<core::SshError>(opened)) << left_out;
    const std::string error = std::get<core::SshError>(opened).error.full();
    EXPECT_NE(error.find("The Mirvane package is incompatible with this server"), std::string::npos)
        << left_out << ": " << error;
    EXPECT_FALSE(fs::exists(s.sshd().home() / ".mirvane" / "remote" / "mirvane")) << left_out;
    for (const auto& module : testing::server_package_modules())
      EXPECT_FALSE(fs::exists(s.sshd().home() / ".mirvane" / "remote" / module)) << left_out << ": " << module;
  }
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

// Without a release key (the default) a server that needs an install is
// held back: the clear refusal, then no SSH sign-in at all until the
// back-off ends, the server is saved again or a key is configured; the
// device list shows it offline with that reason until a try succeeds.
TEST(SshBootstrapServe, WithoutAReleaseKeyTheServerIsHeldBack) {
  testing::SshReleaseServer s(false, MIRVANE_EXE);
  if (auto why = s.skip()) GTEST_SKIP() << *why;
  ASSERT_FALSE(s.failure()) << *s.failure();
  const fs::path config = fs::path(std::getenv("ZORBEL_HOME")) / "config.json";
  auto key_config = base::read_file(config);
  ASSERT_TRUE(key_config.ok());
  ASSERT_TRUE(fs::remove(config));
  // Every SSH run is counted on its way to the real client.
  const fs::path counted = s.home().root() / "counted-ssh";
  const fs::path runs = s.home().root() / "ssh-runs";
  ASSERT_TRUE(base::write_file_atomic(counted, "#!/bin/sh\necho run >> '" + runs.string() + "'\nexec " +
                                                   std::getenv("MIRVANE_SSH") + " \"$@\"\n",
                                      0755)
                  .ok());
  testing::ScopedEnv env;
  env.set("MIRVANE_SSH", counted.string());
  auto count = [&] {
    auto text = base::read_file(runs);
    return text.ok() ? std::count(text->begin(), text->end(), '\n') : 0;
  };
  auto attempt = [&] {
    auto opened = testing::run_async(core::bootstrap_ssh_server(s.device(), core::SshServiceKind::Sync),
                                     std::chrono::seconds(300));
    auto* failed = std::get_if<core::SshError>(&opened);
    return failed ? failed->error.full() : std::string("opened");
  };
  const std::string settled = "cannot set up this server: no release key is configured";

  EXPECT_EQ(attempt(), settled);
  const auto first = count();
  EXPECT_GT(first, 0);
  EXPECT_EQ(attempt(), settled);
  EXPECT_EQ(attempt(), settled);
  EXPECT_EQ(count(), first) << "held back, yet signed in again";
  auto listed = core::ssh_server_devices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(core::device_status_text(listed[0]), "offline: " + settled);

  // Saved again in Settings: tried at once.
  auto server = core::ssh_server_for_device(s.device());
  ASSERT_TRUE(server);
  ASSERT_TRUE(core::ssh_server_save(*server).ok());
  EXPECT_EQ(attempt(), settled);
  const auto second = count();
  EXPECT_GT(second, first);
  EXPECT_EQ(attempt(), settled);
  EXPECT_EQ(count(), second);

  // A release key configured: the next attempt installs.
  ASSERT_TRUE(base::write_file_atomic(config, *key_config).ok());
  EXPECT_EQ(attempt(), "opened");
  EXPECT_GT(count(), second);
  listed = core::ssh_server_devices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(core::device_status_text(listed[0]), "online, files can be sent and fetched");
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
