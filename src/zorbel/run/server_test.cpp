#include "zorbel/run/server.h"

#include "base/codec/codec.h"
#include "zorbel/daemon/daemon_test_support.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/home.h"
#include "zorbel/process_control.h"
#include "scoped_env.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using testing::wait_until;

class DaemonServer : public testing::DaemonTest {};

std::string run(const std::vector<std::string>& argv) {
  mirvane::platform::ProcessSetup setup;
  setup.argv = argv;
  auto out = mirvane::platform::run_capture(setup, {}, std::chrono::milliseconds(60000));
  return out.ok() ? out->out : "error: " + out.error().full();
}

TEST_F(DaemonServer, HealthAnswersWithoutATokenAndOtherRoutesAreRefused) {
  start();
  std::string base = "http://127.0.0.1:" + std::to_string(port());
  std::string health = run({"curl", "-s", "-i", base + "/health"});
  EXPECT_NE(health.find("HTTP/1.1 200"), std::string::npos) << health;
  EXPECT_NE(health.find("application/json"), std::string::npos) << health;
  EXPECT_NE(health.find("\r\n\r\n{\"ok\":true,\"version\":\"0.3.28\"}"), std::string::npos)
      << health;
  EXPECT_EQ(run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST",
                 base + "/health"}),
            "405");
  EXPECT_EQ(run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", base + "/other"}), "404");
  EXPECT_EQ(run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                 "Origin: https://evil.example", base + "/health"}),
            "403");
}

TEST_F(DaemonServer, TokenChecksOfTheWebSocketEndpoint) {
  start();
  EXPECT_EQ(probe("auth"), "");
}

TEST_F(DaemonServer, ProtocolAndBadInput) {
  start();
  EXPECT_EQ(probe("protocol"), "");
}

// The host passes another device's link on with "from=device": its file
// methods are kept off the sign-in credentials and the daemon's own files,
// while its own folders are read and written as before.
TEST_F(DaemonServer, AnotherDevicesFileMethodsStayOffTheCredentials) {
  mirvane::testing::ScopedEnv env;
  const fs::path user = dir.path() / "user";
  const fs::path work = user / "work";
  env.set("HOME", user.string());
  for (const auto& [rel, text] : {std::pair{".ssh/id_ed25519", "key\n"},
                                   std::pair{".codex/auth.json", "{}"}, std::pair{"work/a.txt", "hello\n"}}) {
    fs::create_directories((user / rel).parent_path());
    ASSERT_TRUE(mirvane::base::write_file_atomic(user / rel, text).ok());
  }
  start();
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / "own.txt", "mine\n").ok());
  const std::string paths = R"({"home":")" + user.string() + R"(","zhome":")" + home.string() +
                            R"(","work":")" + work.string() + R"("})";
  EXPECT_EQ(probe("device_files", paths), "");
  EXPECT_FALSE(fs::exists(user / ".ssh" / "authorized_keys"));
  EXPECT_EQ(mirvane::base::read_file(user / ".ssh" / "id_ed25519").value(), "key\n");
  EXPECT_EQ(mirvane::base::read_file(work / "b.txt").value(), "sent");
}

TEST_F(DaemonServer, ConcurrentRequestsAreAnsweredAsTheyFinish) {
  start(slow_config());
  EXPECT_EQ(probe("order", marker.string()), "");
}

TEST_F(DaemonServer, AHugeMessageEndsOnlyItsConnection) {
  start();
  EXPECT_EQ(probe("huge"), "");
}

TEST_F(DaemonServer, RequestsPastTheInFlightLimitAreRefusedOneByOne) {
  start(slow_config());
  handle->state->max_in_flight = 2;
  EXPECT_EQ(probe("flood", marker.string()), "");
}

TEST_F(DaemonServer, DaemonJsonAnnouncesTheDaemonToItsUserOnly) {
  start();
  auto text = mirvane::base::read_file(home / "daemon.json");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "{\"pid\":" + std::to_string(::getpid()) + ",\"port\":" +
                       std::to_string(port()) + ",\"token\":\"" + token +
                       "\",\"version\":\"0.3.28\"}");
  struct stat st {};
  ASSERT_EQ(::stat((home / "daemon.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(handle->state->port(), port());
  daemon_retire(*handle);
  handle.reset();
  EXPECT_FALSE(fs::exists(home / "daemon.json"));
}

TEST_F(DaemonServer, OneDaemonPerHome) {
  start();
  auto second = start_daemon({}, "x");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "a zorbel daemon is already running in this process for " +
                                          home.string());
  daemon_retire(*handle);
  handle.reset();

  // A daemon.json of another live process blocks the start (pid 1 always
  // runs); one of a process that has ended does not.
  ASSERT_TRUE(daemon_file_write({1, 5, "t", "0.3.28"}).ok());
  auto blocked = start_daemon({}, "x");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message(),
            "a zorbel daemon (pid 1) is already running for " + home.string());
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  ASSERT_TRUE(daemon_file_write({static_cast<uint32_t>(gone), 5, "t", "0.3.28"}).ok());
  start();
  EXPECT_EQ(*daemon_json_read_pid(), static_cast<uint32_t>(::getpid()));
}

TEST_F(DaemonServer, PortInUse) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(
      io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  uint16_t busy = taken.local_endpoint().port();

  auto explicit_port = start_daemon({}, token, busy);
  ASSERT_FALSE(explicit_port.ok());
  EXPECT_EQ(explicit_port.error().message(), "bind 127.0.0.1:" + std::to_string(busy));
  EXPECT_FALSE(fs::exists(home / "daemon.json"));

  // The configured port (no explicit one) falls back to a free port; the
  // home was released by the failed start.
  Config c;
  c.port = busy;
  auto h = start_daemon(c, token, std::nullopt);
  ASSERT_TRUE(h.ok()) << h.error().full();
  handle = std::move(*h);
  EXPECT_NE(port(), busy);
  EXPECT_EQ(handle->state->port(), port());
  EXPECT_NE(mirvane::base::read_file(home / "daemon.json")->find(std::to_string(port())),
            std::string::npos);
}

TEST_F(DaemonServer, TokenChoice) {
  EXPECT_EQ(daemon_token_new().size(), 32u);
  for (int i = 0; i < 20; ++i) {
    std::string t = daemon_token_new();
    ASSERT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    EXPECT_EQ(t[12], '4');
    EXPECT_NE(std::string("89ab").find(t[16]), std::string::npos) << t;
  }
  EXPECT_TRUE(daemon_token_matches("", ""));
  EXPECT_FALSE(daemon_token_matches("abc", "abd"));
  EXPECT_FALSE(daemon_token_matches("abc", "abcd"));

  // An empty ZORBEL_LOCAL_TOKEN is an empty token: "?token=" is admitted.
  ::setenv("ZORBEL_LOCAL_TOKEN", "", 1);
  auto h = start_daemon({}, std::nullopt);
  ASSERT_TRUE(h.ok());
  handle = std::move(*h);
  EXPECT_EQ(handle->token, "");
  auto c = client();
  ASSERT_TRUE(c);
  EXPECT_TRUE(call(*c, "ping").ok());
}

TEST_F(DaemonServer, ShutdownEndsTheServerAndItsConnections) {
  start();
  auto c = client();
  ASSERT_TRUE(c);
  auto ok = call(*c, "daemon.shutdown");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*codec::to_json(*ok), R"({"ok":true})");
  EXPECT_TRUE(wait_until([&] { return !daemon_handle_running(*handle); }));
  EXPECT_TRUE(wait_until([&] { return c->closed(); }));
  // A second notice changes nothing.
  handle->state->shutdown.fire();
  daemon_retire(*handle);
  handle.reset();
}

TEST_F(DaemonServer, AParentThatHasGoneStopsTheDaemon) {
  pid_t parent = ::fork();
  if (parent == 0) ::_exit(0);
  ::waitpid(parent, nullptr, 0);
  auto h = start_daemon({}, token, 0, static_cast<uint32_t>(parent));
  ASSERT_TRUE(h.ok());
  handle = std::move(*h);
  EXPECT_EQ(handle->tasks.size(), 2u);
  EXPECT_TRUE(wait_until([&] { return !daemon_handle_running(*handle); }));
}

TEST_F(DaemonServer, ReloadKeepsTheOldSettingsWhenTheFileIsBroken) {
  Config c;
  c.machine_id = "m-1";
  ASSERT_TRUE(zorbel_config_serialize(c).ok());
  start(c);
  auto cl = client();
  ASSERT_TRUE(cl);
  ASSERT_TRUE(mirvane::base::write_file_atomic(
                  home / "config.json", R"({"machine_id": "m-2", "max_live": 3})")
                  .ok());
  ASSERT_TRUE(call(*cl, "hub.reload").ok());
  auto status = call(*cl, "daemon.status");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->find("machine_id")->as_string(), "m-2");
  EXPECT_EQ(status->find("max_live")->as_u64(), 3u);
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / "config.json", "{broken").ok());
  auto failed = call(*cl, "env.reload");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message().rfind("parse " + (home / "config.json").string(), 0), 0u)
      << failed.error().full();
  EXPECT_EQ(call(*cl, "daemon.status")->find("machine_id")->as_string(), "m-2");
}

TEST_F(DaemonServer, AgentsLeftByAnEarlierDaemonAreStopped) {
  // An agent of "an earlier daemon": its pid record names it with its start
  // time, as agents started through the runtime are recorded.
  AgentCommand cmd{"/bin/sh", {"-c", "exec sleep 1000"}, {}, {}};
  auto child = AgentChild::spawn(cmd, mirvane::base::agent_runtime().executor());
  ASSERT_TRUE(child.ok());
  pid_t pid = *(*child)->pid();
  ASSERT_TRUE(fs::exists(home / "pids" / std::to_string(pid)));
  start();
  auto stat_state = [&] {
    auto text = mirvane::base::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!text.ok()) return 'X';
    return (*text)[text->rfind(')') + 2];
  };
  EXPECT_TRUE(wait_until([&] { return stat_state() == 'Z' || stat_state() == 'X'; }));
  EXPECT_FALSE(fs::exists(home / "pids" / std::to_string(pid)));
}

}  // namespace
}  // namespace zorbel
