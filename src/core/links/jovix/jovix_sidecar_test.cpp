#include "core/links/jovix/jovix_sidecar.h"

#include "base/net/asio_names.h"
#include "core/links/jovix/jovix_config.h"
#include "core/model/paths.h"
#include "platform/process.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace mirvane::core::jovix {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_async;

// A stand-in gateway: a Python script that writes `first_line` (or nothing
// when empty) and then waits for its input to end, counting its starts in
// "starts" beside itself and writing its pid to "pid".
constexpr const char* kScript = R"(#!/usr/bin/env python3
import os, sys, secrets, signal, time
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "starts"), "a") as f: f.write("x")
with open(os.path.join(here, "pid"), "w") as f: f.write(str(os.getpid()))
mode = os.environ.get("STAND_IN_MODE", "good")
sys.stderr.write("stand-in starting\n"); sys.stderr.flush()
if mode == "good":
    print('{"addr":"127.0.0.1:50123","port":50123,"token":"jovix_local_%s","version":"0.1.0"}' % secrets.token_hex(4), flush=True)
elif mode == "crlf_array":
    sys.stdout.write('[50124,"tok"]\r\n'); sys.stdout.flush()
elif mode == "log_line":
    print("starting jovix", flush=True)
elif mode == "port0":
    print('{"port":0,"token":"t"}', flush=True)
elif mode == "port70000":
    print('{"port":70000,"token":"t"}', flush=True)
elif mode == "huge":
    sys.stdout.write("x" * (1 << 20) + "\n"); sys.stdout.flush()
elif mode == "exit":
    sys.stderr.write("jovix: listen 127.0.0.1:0: address in use\n"); sys.exit(1)
elif mode == "silent":
    pass
if mode == "deaf":
    print('{"port":50125,"token":"t"}', flush=True)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    while True: time.sleep(1)
sys.stdin.read()
)";

class JovixSidecar : public ::testing::Test {
 protected:
  mirvane::testing::TempHome home;
  mirvane::testing::ScopedEnv env;
  fs::path dir = home.root() / "stand_in";

  void SetUp() override {
    fs::create_directories(dir);
    script = write_script(dir / "jovix");
    env.set("MIRVANE_JOVIX_BIN", script.string());
    env.set("STAND_IN_MODE", "good");
  }
  void TearDown() override { run_async(jovix_stop_sidecar()); }

  static fs::path write_script(const fs::path& path, mode_t mode = 0755) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << kScript;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string starts() const {
    std::ifstream in(dir / "starts");
    std::string s;
    in >> s;
    return s;
  }
  pid_t last_pid() const {
    std::ifstream in(dir / "pid");
    pid_t p = -1;
    in >> p;
    return p;
  }
  static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

  fs::path script;
};

TEST_F(JovixSidecar, StartsOnceReusesAndStops) {
  auto a = mirvane::testing::start_async(jovix_ensure_sidecar());
  auto b = mirvane::testing::start_async(jovix_ensure_sidecar());
  auto ea = a.get();
  auto eb = b.get();
  ASSERT_TRUE(ea.ok()) << ea.error().full();
  ASSERT_TRUE(eb.ok()) << eb.error().full();
  EXPECT_EQ(ea->base_url, "http://127.0.0.1:50123");
  EXPECT_EQ(ea->token, eb->token);
  EXPECT_EQ(starts(), "x");
  auto status = jovix_sidecar_status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.version, "0.1.0");
  EXPECT_FALSE(status.last_error);

  const pid_t pid = last_pid();
  run_async(jovix_stop_sidecar());
  EXPECT_FALSE(alive(pid));  // reaped, not a zombie
  EXPECT_FALSE(jovix_sidecar_status().running);
  run_async(jovix_stop_sidecar());  // an empty slot
}

TEST_F(JovixSidecar, ADeadGatewayOrAChangedPathStartsANewOne) {
  auto first = run_async(jovix_ensure_sidecar());
  ASSERT_TRUE(first.ok());
  ::kill(last_pid(), SIGKILL);
  for (int i = 0; i < 3000 && alive(last_pid()); ++i) {
    // The zombie stays until we reap it at the next ensure; a reap that
    // finds the process still running does not count.
    auto reaped = platform::try_reap(last_pid());
    if (reaped.ok() && reaped.value()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto second = run_async(jovix_ensure_sidecar());
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_NE(second->token, first->token);
  EXPECT_EQ(starts(), "xx");

  // The same file spelled differently is the same path: no relaunch.
  env.set("MIRVANE_JOVIX_BIN", (dir / "." / "jovix").lexically_normal().string());
  ASSERT_TRUE(run_async(jovix_ensure_sidecar()).ok());
  EXPECT_EQ(starts(), "xx");

  const pid_t old = last_pid();
  auto other = write_script(dir / "other" / "jovix");
  env.set("MIRVANE_JOVIX_BIN", other.string());
  auto third = run_async(jovix_ensure_sidecar());
  ASSERT_TRUE(third.ok());
  EXPECT_FALSE(alive(old));
}

TEST_F(JovixSidecar, HandshakeFailuresGiveTheirTexts) {
  struct Case {
    const char* mode;
    std::string error;
    bool records;  // in last_error
  };
  const Case cases[] = {
      {"log_line", "invalid jovix sidecar handshake (", false},
      {"port0", "jovix sidecar returned empty port or token", false},
      {"port70000", "invalid jovix sidecar handshake (invalid value: integer `70000`", false},
      {"huge", "failed reading jovix sidecar handshake: line longer than 65536 bytes", true},
      {"exit", "jovix sidecar exited before emitting handshake", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    env.set("STAND_IN_MODE", c.mode);
    jovix_set_last_error(std::nullopt);
    auto r = run_async(jovix_ensure_sidecar());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full().substr(0, c.error.size()), c.error) << r.error().full();
    EXPECT_EQ(jovix_sidecar_status().last_error.has_value(), c.records);
    EXPECT_FALSE(alive(last_pid()));
  }
  env.set("STAND_IN_MODE", "log_line");
  auto r = run_async(jovix_ensure_sidecar());
  EXPECT_TRUE(r.error().full().ends_with("): starting jovix")) << r.error().full();
  env.set("STAND_IN_MODE", "crlf_array");
  auto ok = run_async(jovix_ensure_sidecar());
  ASSERT_TRUE(ok.ok()) << ok.error().full();
  EXPECT_EQ(ok->port, 50124);
  EXPECT_EQ(jovix_sidecar_status().version, "");
}

TEST_F(JovixSidecar, SilenceTimesOutAndIsRecorded) {
  env.set("STAND_IN_MODE", "silent");
  auto r = run_async(jovix_ensure_sidecar());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "timed out waiting for jovix sidecar handshake");
  EXPECT_EQ(jovix_sidecar_status().last_error.value_or(""), "timed out waiting for jovix sidecar handshake");
  EXPECT_FALSE(alive(last_pid()));
}

TEST_F(JovixSidecar, AGatewayDeafToItsInputIsKilledAfterTheStopWait) {
  env.set("STAND_IN_MODE", "deaf");
  ASSERT_TRUE(run_async(jovix_ensure_sidecar()).ok());
  const pid_t pid = last_pid();
  const auto t0 = std::chrono::steady_clock::now();
  run_async(jovix_stop_sidecar());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2900));
  EXPECT_FALSE(alive(pid));
}

TEST_F(JovixSidecar, LaunchChecksRefuseAWritableOrForeignFile) {
  ::chmod(script.c_str(), 0777);
  auto r = run_async(jovix_ensure_sidecar());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(),
            "refusing to run jovix sidecar at " + script.string() + ": it is writable by group or others");
  EXPECT_EQ(jovix_sidecar_status().last_error.value_or(""), r.error().full());
  EXPECT_EQ(starts(), "");
}

TEST_F(JovixSidecar, LookupOrder) {
  env.set("MIRVANE_JOVIX_BIN", "  " + script.string() + "  ");
  EXPECT_EQ(jovix_find_executable(""), script);
  // A missing file or a folder in the variable does not end the lookup.
  auto custom = write_script(dir / "custom" / "jovix");
  env.set("MIRVANE_JOVIX_BIN", (dir / "missing").string());
  EXPECT_EQ(jovix_find_executable(" " + custom.string() + " "), custom);
  env.set("MIRVANE_JOVIX_BIN", dir.string());
  EXPECT_EQ(jovix_find_executable(custom.string()), custom);

  // PATH: empty entries are skipped, a copy we may not execute is passed by.
  env.set("MIRVANE_JOVIX_BIN", std::nullopt);
  auto stale = write_script(dir / "stale" / "jovix", 0644);
  auto good = write_script(dir / "good" / "jovix");
  env.set("PATH", "::" + stale.parent_path().string() + "::" + good.parent_path().string());
  auto self = platform::current_executable();
  ASSERT_TRUE(self.ok());
  const auto beside = self->parent_path() / "jovix";
  if (!fs::exists(beside)) {
    EXPECT_EQ(jovix_find_executable(""), good);
    auto in_home = write_script(app_home_dir() / "bin" / "jovix");
    EXPECT_EQ(jovix_find_executable(""), in_home);
  } else {
    EXPECT_EQ(jovix_find_executable(""), beside);
  }
  env.set("PATH", "");
  fs::remove_all(app_home_dir() / "bin");
  if (!fs::exists(beside)) {
    EXPECT_FALSE(jovix_find_executable("   ").has_value());
    auto r = run_async(jovix_ensure_sidecar());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(),
              "jovix sidecar binary not found. Place `jovix` in ~/.mirvane/bin/ or set MIRVANE_JOVIX_BIN.");
  }
}

// A caller that gives up during the handshake leaves no child behind.
TEST_F(JovixSidecar, AnAbandonedStartKillsItsChild) {
  env.set("STAND_IN_MODE", "silent");
  auto r = run_async([]() -> asio::awaitable<bool> {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1500));
    auto done = co_await (jovix_ensure_sidecar() || t.async_wait(asio::use_awaitable));
    co_return done.index() == 1;
  }());
  EXPECT_TRUE(r);
  for (int i = 0; i < 300 && alive(last_pid()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(alive(last_pid()));
  env.set("STAND_IN_MODE", "good");
  EXPECT_TRUE(run_async(jovix_ensure_sidecar()).ok());
}

}  // namespace
}  // namespace mirvane::core::jovix
