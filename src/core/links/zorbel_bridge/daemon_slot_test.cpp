#include "core/links/zorbel_bridge/daemon_slot.h"

#include "core/links/agents/isolated_homes.h"

#include "base/files.h"
#include "platform/process.h"
#include "local_listeners.h"
#include "temp_home.h"
#include "zorbel/home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// A daemon under the test's control: counts its starts, can refuse to stop.
struct FakeDaemon : InProcessDaemon {
  uint16_t port_;
  std::string token_;
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::promise<void>> release_stop;
  std::shared_future<void> stop_gate;
  std::atomic<int>* saved;

  FakeDaemon(uint16_t p, std::string t, std::atomic<int>* s) : port_(p), token_(std::move(t)), saved(s) {}
  uint16_t port() const override { return port_; }
  const std::string& token() const override { return token_; }
  bool running() const override { return alive->load(); }
  void shutdown() override {
    if (stop_gate.valid()) stop_gate.wait();
    alive->store(false);
  }
  void save_sessions() override {
    (void)base::write_file_atomic(zorbel::zorbel_home_dir() / "sessions.json", "[]");
    ++*saved;
  }
  void release_home() override {}
};

struct SlotFixture {
  testing::TempHome home;
  std::atomic<int> starts{0};
  std::atomic<int> saved{0};
  std::shared_future<void> gate;
  std::vector<std::shared_ptr<std::atomic<bool>>> alive;
  std::string zhome;
  bool write_json = true;
  InProcessDaemonStarter starter = [this](zorbel::Config, uint16_t port, std::string token)
      -> base::Result<std::unique_ptr<InProcessDaemon>> {
      ++starts;
      auto d = std::make_unique<FakeDaemon>(port ? port : 4000 + starts, std::move(token), &saved);
      d->stop_gate = gate;
      alive.push_back(d->alive);
      std::string json = "{\"pid\":" + std::to_string(::getpid()) + ",\"port\":1}";
      (void)base::create_private_dir(zorbel::zorbel_home_dir());
      if (write_json) (void)base::write_file_atomic(zorbel::zorbel_home_dir() / "daemon.json", json);
      return std::unique_ptr<InProcessDaemon>(std::move(d));
  };

  SlotFixture() {
    zhome = (home.root() / "z").string();
    platform::set_env("ZORBEL_HOME", zhome);
    set_hosts_agents(true);
  }
  ~SlotFixture() {
    set_hosts_agents(false);
    service_daemon_stop(std::chrono::seconds(30));
    platform::unset_env("ZORBEL_HOME");
  }
};

TEST(DaemonSlot, PortFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    uint16_t port;
  } cases[] = {{std::nullopt, 0}, {"", 0},        {"abc", 0},    {"-1", 0},     {"+", 0},
               {" 80", 0},        {"65536", 0},   {"+8080", 8080}, {"08080", 8080},
               {"65535", 65535}, {"99999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(daemon_port_from_env(c.value), c.port) << c.value.value_or("(unset)");
}

TEST(DaemonSlot, TokensAreVersionFourHex) {
  for (int i = 0; i < 50; ++i) {
    auto t = daemon_token_new();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(t[12], '4');
    EXPECT_NE(std::string("89ab").find(t[16]), std::string::npos);
  }
}

TEST(DaemonSlot, OnlyTheServiceHostsAgents) {
  set_hosts_agents(false);
  auto r = service_daemon_start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "only the Mirvane service hosts agents");
}

TEST(DaemonSlot, StartsOnceAndRestartsAnEndedDaemon) {
  SlotFixture f;
  std::vector<std::future<base::Result<DaemonEndpoint>>> calls;
  for (int i = 0; i < 4; ++i)
    calls.push_back(std::async(std::launch::async, [&f] { return service_daemon_start(f.starter); }));
  std::optional<DaemonEndpoint> first;
  for (auto& c : calls) {
    auto r = c.get();
    ASSERT_TRUE(r.ok()) << r.error().full();
    if (!first) first = r.value();
    EXPECT_EQ(r.value().token, first->token);
    EXPECT_EQ(r.value().port, first->port);
  }
  EXPECT_EQ(f.starts.load(), 1);
  // The daemon ends by itself: the next start shuts it down fully (its
  // sessions saved, our daemon.json removed) and starts a new one through
  // the same starter.
  f.alive.back()->store(false);
  auto again = service_daemon_start();
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again.value().token, first->token);
  EXPECT_EQ(f.starts.load(), 2);
  EXPECT_EQ(f.saved.load(), 1);
}

TEST(DaemonSlot, StopPastItsLimitStillSavesSessions) {
  SlotFixture f;
  std::promise<void> open_gate;
  f.gate = open_gate.get_future().share();
  ASSERT_TRUE(service_daemon_start(f.starter).ok());
  ASSERT_TRUE(fs::exists(fs::path(f.zhome) / "daemon.json"));
  // The daemon's parts never stop within the (short) limit.
  service_daemon_stop(std::chrono::milliseconds(100));
  EXPECT_EQ(f.saved.load(), 1);
  EXPECT_TRUE(fs::exists(fs::path(f.zhome) / "sessions.json"));
  EXPECT_FALSE(fs::exists(fs::path(f.zhome) / "daemon.json"));
  open_gate.set_value();
  // A second stop finds the slot empty.
  service_daemon_stop();
  EXPECT_EQ(f.saved.load(), 1);
}

TEST(DaemonSlot, StaleDaemonJsonIsRemovedOnlyWhenItsPortRefuses) {
  // A port with a listener, and one that certainly has none.
  int busy = ::socket(AF_INET, SOCK_STREAM, 0), idle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(busy, 4), 0);
  ASSERT_EQ(::bind(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
  const int busy_port = ntohs(addr.sin_port);
  ::getsockname(idle, reinterpret_cast<sockaddr*>(&addr), &len);
  const int idle_port = ntohs(addr.sin_port);  // bound, not listening: refuses
  struct Case {
    std::string json;
    bool kept;
  } cases[] = {
      {"{\"pid\":1,\"port\":" + std::to_string(idle_port) + "}", false},
      {"{\"pid\":1,\"port\":" + std::to_string(busy_port) + "}", true},
      {"{\"pid\":1,\"port\":\"" + std::to_string(idle_port) + "\"}", true},
      {"{\"pid\":1,\"port\":-1}", true},
      {"{\"pid\":1,\"port\":70000}", true},
      {"not json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    SlotFixture f;
    f.write_json = false;
    const fs::path file = fs::path(f.zhome) / "daemon.json";
    ASSERT_TRUE(base::create_private_dir(fs::path(f.zhome)).ok());
    ASSERT_TRUE(base::write_file_atomic(file, c.json).ok());
    ASSERT_TRUE(service_daemon_start(f.starter).ok());
    EXPECT_EQ(fs::exists(file), c.kept);
  }
  ::close(busy);
  ::close(idle);
}

// The agent-link library's daemon through the slot: one daemon for every
// caller, stopped within its limit, its home free for the next start.
TEST(DaemonSlot, RealDaemonStartsAndStops) {
  testing::TempHome home;
  const fs::path z = home.root() / "z";
  platform::set_env("ZORBEL_HOME", z.string());
  platform::unset_env("MIRVANE_ZORBEL_PORT");
  set_hosts_agents(true);
  auto first = service_daemon_start();
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_EQ(first.value().token.size(), 32u);
  EXPECT_NE(first.value().port, 0);
  auto again = service_daemon_start();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().token, first.value().token);
  EXPECT_TRUE(fs::exists(z / "daemon.json"));
  set_hosts_agents(false);
  service_daemon_stop();
  EXPECT_FALSE(fs::exists(z / "daemon.json"));
  EXPECT_EQ(service_daemon_start().error().full(), "only the Mirvane service hosts agents");
  // The home was released: a new start in this process is not refused.
  set_hosts_agents(true);
  auto next = service_daemon_start();
  ASSERT_TRUE(next.ok()) << next.error().full();
  EXPECT_NE(next.value().token, first.value().token);
  set_hosts_agents(false);
  service_daemon_stop();

  // A port taken by another program fails the start; no other is tried.
  const testing::TcpListener taken = testing::listen_on_loopback();
  ASSERT_GE(taken.fd, 0);
  const std::string port = std::to_string(taken.port);
  platform::set_env("MIRVANE_ZORBEL_PORT", port);
  set_hosts_agents(true);
  auto refused = service_daemon_start();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the agent service failed to start");
  EXPECT_TRUE(refused.error().full().starts_with("the agent service failed to start: bind 127.0.0.1:" + port))
      << refused.error().full();
  set_hosts_agents(false);
  platform::unset_env("MIRVANE_ZORBEL_PORT");
  ::close(taken.fd);
  platform::unset_env("ZORBEL_HOME");
}

}  // namespace
}  // namespace mirvane::core
