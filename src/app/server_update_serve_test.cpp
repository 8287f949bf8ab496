// The self-update of a headless install with real processes: the server
// build's `mirvane serve` in a temporary home, a loopback update store
// (Python's file server) holding a release index signed with a throwaway
// key, and `mirvane update`. A signed newer release restarts the idle
// service into the new executable; unsigned, forged and tampered releases
// change nothing.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/control_socket/control_client.h"
#include "eventually.h"
#include "platform/process.h"
#include "serve_child.h"
#include "update_store.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnv;

using testing::read_text;

ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The modules of the server build, which it loads from beside its
// executable (its requests need the HTTP module).
const std::vector<std::string> kServerModules = {"mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"};

// A home, a copy of the server build to update with its modules (hard
// links: the swap replaces the links, never the build's files) and the
// store.
struct Install {
  Install() {
    fs::create_directories(home.home() / "agent");
    fs::create_directories(bin);
    const fs::path built = fs::path(MIRVANE_SERVER_EXE).parent_path();
    for (const auto& module : kServerModules) {
      std::error_code ec;
      fs::create_hard_link(built / module, bin / module, ec);
      if (ec) fs::copy_file(built / module, bin / module);
      originals.push_back(inode(bin / module));
    }
    std::error_code ec;
    fs::create_hard_link(MIRVANE_SERVER_EXE, exe, ec);
    if (ec) fs::copy_file(MIRVANE_SERVER_EXE, exe);
    original = inode(exe);
  }
  void configure_key(bool with_key = true) {
    const std::string key = with_key ? store.public_key() : std::string();
    ASSERT_TRUE(base::write_file_atomic(home.home() / "agent" / "config.json",
                                        "{\"release_public_key\": \"" + key + "\"}")
                    .ok());
  }
  ChildEnv env() const {
    ChildEnv e = testing::child_env(home);
    e["MIRVANE_CDN"] = store.url() + "//";
    e["MIRVANE_NO_UPDATES"] = "";
    return e;
  }
  testing::ChildRun update() const { return testing::run_child({exe.string(), "update"}, env()); }
  // The executable and its modules are still the ones put there.
  bool unchanged() const {
    for (size_t i = 0; i < kServerModules.size(); ++i)
      if (inode(bin / kServerModules[i]) != originals[i]) return false;
    return inode(exe) == original;
  }
  size_t staged_files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(bin))
      if (e.path().filename().string().starts_with(".mirvane.update-")) ++n;
    return n;
  }
  bool replaced_by(const std::string& version) const {
    return read_text(exe).starts_with("#!/bin/sh") &&
           read_text(exe).find("echo \"mirvane " + version + "\"") != std::string::npos;
  }
  // The modules the executable loads are the ones of release `version`.
  bool module_of(const std::string& version) const {
    for (const auto& module : kServerModules)
      if (read_text(bin / module) != testing::UpdateStore::module_text(module, version)) return false;
    return true;
  }

  testing::TempHome home;
  fs::path bin = home.root() / "bin";
  fs::path exe = bin / "mirvane";
  ino_t original = 0;
  std::vector<ino_t> originals;
  testing::UpdateStore store{home.root() / "releases", MIRVANE_SERVER_EXE};
};

// The pid core.json names, if any.
std::optional<pid_t> core_pid(const fs::path& home) {
  const std::string core = read_text(home / "core.json");
  const auto at = core.find("\"pid\":");
  if (at == std::string::npos) return std::nullopt;
  return static_cast<pid_t>(std::stol(core.substr(at + 6)));
}

// The service that an update helper started in place of `old` (not a child
// of the test), killed at the end.
class Restarted {
 public:
  Restarted(fs::path home, pid_t old) : home_(std::move(home)), old_(old) {}
  ~Restarted() {
    if (pid_) ::kill(*pid_, SIGKILL);
  }
  // Until core.json names another running process.
  bool wait() {
    return testing::poll_until([&] {
      auto pid = core_pid(home_);
      if (pid && *pid != old_ && !testing::process_gone(*pid)) pid_ = pid;
      return pid_.has_value();
    });
  }

 private:
  fs::path home_;
  pid_t old_;
  std::optional<pid_t> pid_;
};

TEST(ServerUpdateServe, SignedReleaseRestartsTheIdleServiceIntoTheNewExecutable) {
  Install in;
  if (!in.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  in.configure_key();
  testing::ServeChild serve(in.home, in.env(), in.exe.string());
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  // A forged signature: the service answers with the refusal and stays. The
  // version shown in the device list is read without checks, and cached.
  in.store.publish({.version = "0.1.46", .forged = true});
  auto latest = [] {
    auto v = core::local_service_call("devices.latest_server_version", base::codec::Value());
    return v.ok() && v->is_string() ? v->as_string() : std::string("(none)");
  };
  EXPECT_EQ(latest(), "0.1.46");
  auto refused = in.update();
  EXPECT_EQ(refused.code, 1) << refused.out;
  EXPECT_NE(refused.err.find("cannot verify the release index"), std::string::npos) << refused.err;
  EXPECT_FALSE(serve.exited());
  EXPECT_TRUE(in.unchanged());

  in.store.publish({});
  EXPECT_EQ(latest(), "0.1.46");
  auto done = in.update();
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_EQ(done.out, "Updated Mirvane to 0.1.45. Restarting service\u2026\n");
  // The old service ends; the helper swaps the executable and starts the
  // new one, which publishes itself.
  ASSERT_TRUE(serve.wait_exit()) << serve.err();
  Restarted restarted(in.home.home(), serve.pid());
  ASSERT_TRUE(restarted.wait()) << serve.err();
  EXPECT_TRUE(in.replaced_by("0.1.45"));
  EXPECT_TRUE(in.module_of("0.1.45")) << "the executable is installed without its module";
  EXPECT_TRUE(testing::eventually([&] { return in.staged_files() == 0; })) << "the staged update stays";
  auto version = testing::run_child({in.exe.string(), "--version"}, in.env());
  EXPECT_EQ(version.out, "mirvane 0.1.45\n");
  EXPECT_NE(serve.err().find("mirvane: restarting into 0.1.45\u2026"), std::string::npos) << serve.err();
}

TEST(ServerUpdateServe, AnotherDeviceStartsTheUpdateAndGetsTheAnswerUnchanged) {
  Install in;
  if (!in.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  in.configure_key();
  in.store.publish({});
  testing::ServeChild b(in.home, in.env(), in.exe.string());
  ASSERT_TRUE(b.wait_ready()) << b.err();
  // The desktop service "a" reaches b as its SSH server "b". This process
  // now calls a (the newest home is MIRVANE_HOME).
  testing::TempHome home_a;
  testing::ServeChild a(home_a, testing::follow_as_server_b(home_a, in.home));
  ASSERT_TRUE(a.wait_ready()) << a.err();
  ASSERT_TRUE(testing::poll_until([&] {
    return testing::run_mirvane({"tasks", "--device", "b"}, testing::child_env(home_a)).code == 0;
  })) << a.err();
  base::codec::Value params = base::codec::Value::object();
  params.set("id", base::codec::Value("ssh:b"));
  auto reply = core::local_service_call("devices.update_remote", params);
  ASSERT_TRUE(reply.ok()) << reply.error().full();
  auto json = base::codec::to_json(*reply);
  EXPECT_EQ(json.ok() ? *json : std::string(), R"({"status":"restarting","version":"0.1.45"})");
  ASSERT_TRUE(b.wait_exit()) << b.err();
  Restarted restarted(in.home.home(), b.pid());
  EXPECT_TRUE(restarted.wait()) << b.err();
  EXPECT_TRUE(in.replaced_by("0.1.45"));
  EXPECT_TRUE(in.module_of("0.1.45"));
}

TEST(ServerUpdateServe, InProcessUpdateInstallsOnlyVerifiedReleases) {
  struct Case {
    std::string name;
    std::function<void(Install&)> setup;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no signature", [](Install& in) { in.store.publish({.sign = false}); }, 1, "",
       "mirvane: cannot verify the release index: HTTP status 404 Not Found\n"},
      {"forged signature", [](Install& in) { in.store.publish({.forged = true}); }, 1, "",
       "mirvane: cannot verify the release index: the release manifest's signature does not verify "
       "with the release key\n"},
      {"index edited after signing", [](Install& in) { in.store.publish({.edit_index = true}); }, 1, "",
       "mirvane: cannot verify the release index: the release manifest's signature does not verify "
       "with the release key\n"},
      {"package edited after indexing", [](Install& in) { in.store.publish({.edit_package = true}); }, 1,
       "Downloading Mirvane 0.1.45\u2026\n",
       "mirvane: the downloaded update is damaged (checksum mismatch)\n"},
      {"no release key",
       [](Install& in) {
         in.configure_key(false);
         in.store.publish({});
       },
       1, "", "release signing key is configured"},
      {"same version", [](Install& in) { in.store.publish({.version = "0.1.44"}); }, 0,
       "Mirvane 0.1.44 is already up to date.\n", ""},
      {"package without the modules", [](Install& in) { in.store.publish({.modules = {}}); }, 1,
       "Downloading Mirvane 0.1.45\u2026\n", "mirvane: the update archive contains no mirvane-http.so\n"},
      {"package without the HTTP module",
       [](Install& in) { in.store.publish({.modules = {"mirvane-images.so", "mirvane-secrets.so"}}); }, 1,
       "Downloading Mirvane 0.1.45\u2026\n", "mirvane: the update archive contains no mirvane-http.so\n"},
      {"package without the secrets module",
       [](Install& in) { in.store.publish({.modules = {"mirvane-http.so", "mirvane-images.so"}}); }, 1,
       "Downloading Mirvane 0.1.45\u2026\n", "mirvane: the update archive contains no mirvane-secrets.so\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install in;
    if (!in.store.up()) GTEST_SKIP() << "the loopback file store did not start";
    in.configure_key();
    c.setup(in);
    auto r = in.update();
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.err.ends_with("\n")) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_TRUE(in.unchanged());
    EXPECT_EQ(in.staged_files(), 0u);
  }
}

TEST(ServerUpdateServe, InProcessUpdateSwapsTheExecutableOnceTheCommandHasEnded) {
  Install in;
  if (!in.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  in.configure_key();
  in.store.publish({});
  auto r = in.update();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Downloading Mirvane 0.1.45\u2026\nUpdated Mirvane to 0.1.45.\n");
  EXPECT_TRUE(testing::eventually([&] { return in.replaced_by("0.1.45"); }));
  EXPECT_TRUE(in.module_of("0.1.45"));
  EXPECT_TRUE(testing::eventually([&] { return in.staged_files() == 0; })) << "the staged update stays";
  EXPECT_FALSE(fs::exists(in.bin / "mirvane.exe.old"));
}

TEST(ServerUpdateServe, DesktopBuildRefusesAndBothPrintTheUsage) {
  testing::TempHome home;
  auto env = testing::child_env(home);
  auto desktop = testing::run_mirvane({"update"}, env);
  EXPECT_EQ(desktop.code, 1);
  EXPECT_EQ(desktop.err, "mirvane: desktop builds update from Settings \u2192 About in the Mirvane app.\n");
  const std::string usage = "usage: mirvane update\n\nDownload and install the latest Mirvane server release.\n";
  for (const std::string& exe : {std::string(MIRVANE_EXE), std::string(MIRVANE_SERVER_EXE)}) {
    auto help = testing::run_child({exe, "update", "--help", "extra"}, env);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, usage);
  }
}

}  // namespace
}  // namespace mirvane
