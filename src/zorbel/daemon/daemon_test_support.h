// Test support of the daemon's tests: a daemon started in a private home
// on a port the system picks, the independent Python client, and a "slow"
// custom agent whose model listing waits until a marker file exists.
#pragma once

#include "base/files.h"
#include "platform/process.h"
#include "run_async.h"
#include "temp_home.h"
#include "zorbel/daemon/client.h"
#include "zorbel/run/server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace zorbel::testing {

namespace fs = std::filesystem;

// Waits for `cond` with a generous deadline that only bounds a failure.
template <class F>
bool wait_until(F cond, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// Runs the Python client against a daemon; its output on failure, "" on
// success.
inline std::string run_probe(uint16_t port, const std::string& token, const std::string& scenario,
                             const std::string& arg = "") {
  mirvane::platform::ProcessSetup setup;
  setup.argv = {"/usr/bin/python3",
                std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/daemon/ws_probe.py", scenario,
                std::to_string(port), token};
  if (!arg.empty()) setup.argv.push_back(arg);
  auto out = mirvane::platform::run_capture(setup, {}, std::chrono::milliseconds(600000));
  if (!out.ok()) return "cannot run the probe: " + out.error().full();
  if (out->timed_out) return "the probe timed out\n" + out->out + out->err;
  if (out->status.code != 0) return out->out + out->err;
  return "";
}

class DaemonTest : public ::testing::Test {
 protected:
  mirvane::testing::TempDir dir;
  fs::path home = dir.path() / "zorbel";
  fs::path marker = dir.path() / "marker";
  std::string token = "t0k-" + std::to_string(::getpid());
  std::optional<DaemonHandle> handle;

  void SetUp() override {
    ::setenv("ZORBEL_HOME", home.c_str(), 1);
    ::unsetenv("ZORBEL_LOCAL_TOKEN");
    ::unsetenv("ZORBEL_PORT");
  }
  void TearDown() override {
    // Lets every slow agent end.
    mirvane::base::write_file_atomic(marker, "").ok();
    if (handle) daemon_retire(*handle);
    ::unsetenv("ZORBEL_HOME");
    ::unsetenv("ZORBEL_LOCAL_TOKEN");
  }

  // A configuration with the custom agent "slow".
  Config slow_config() {
    fs::create_directories(dir.path());
    fs::path script = dir.path() / "slow-agent";
    mirvane::base::write_file_atomic(
        script, "#!/bin/sh\nwhile [ ! -e \"" + marker.string() + "\" ]; do sleep 0.05; done\n")
        .ok();
    ::chmod(script.c_str(), 0755);
    Config c;
    c.machine_id = "machine-1";
    CustomAgent slow;
    slow.id = "slow";
    slow.command = script.string();
    slow.protocol = "acp";
    c.custom_agents.push_back(slow);
    return c;
  }

  mirvane::base::Result<DaemonHandle> start_daemon(Config c, std::optional<std::string> tok,
                                                   std::optional<uint16_t> port = 0,
                                                   std::optional<uint32_t> parent = {}) {
    return mirvane::testing::run_async(serve_daemon(std::move(c), std::move(tok), parent, port));
  }

  void start(Config c = {}) {
    auto h = start_daemon(std::move(c), token);
    ASSERT_TRUE(h.ok()) << h.error().full();
    handle = std::move(*h);
  }

  uint16_t port() const { return handle->port; }

  // Runs the Python client; its output on failure.
  std::string probe(const std::string& scenario, const std::string& arg = "") {
    return run_probe(port(), handle->token, scenario, arg);
  }

  std::shared_ptr<DaemonClient> client() {
    auto c = mirvane::testing::run_async(DaemonClient::connect(port(), handle->token));
    EXPECT_TRUE(c.ok()) << c.error().full();
    return c.ok() ? *c : nullptr;
  }

  mirvane::base::Result<mirvane::base::codec::Value> call(
      DaemonClient& c, std::string method,
      mirvane::base::codec::Value params = mirvane::base::codec::Value::object()) {
    return mirvane::testing::run_async(c.request(std::move(method), std::move(params)));
  }
};

}  // namespace zorbel::testing
