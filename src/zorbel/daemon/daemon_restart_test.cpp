// A daemon killed outright and started again restores its sessions. The
// daemon runs in a child process: this test binary again, running only the
// host test below (which does nothing unless MIRVANE_DAEMON_HOST is set).
#include "base/codec/codec.h"
#include "daemon_test_support.h"
#include "session_fixture.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/home_files.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_async;
using testing::wait_until;

TEST(DaemonHostProcess, Serve) {
  if (!mirvane::platform::get_env("MIRVANE_DAEMON_HOST")) GTEST_SKIP() << "host role only";
  auto config = zorbel_load_config();
  ASSERT_TRUE(config.ok()) << config.error().full();
  auto h = run_async(serve_daemon(*config, "host-token", std::nullopt, 0));
  ASSERT_TRUE(h.ok()) << h.error().full();
  // Serves until killed.
  for (;;) ::pause();
}

class DaemonRestart : public ::testing::Test {
 protected:
  mirvane::testing::TempDir dir;
  fs::path home = dir.path() / "zorbel";
  fs::path work = dir.path() / "work";
  pid_t child = 0;

  void SetUp() override {
    ::setenv("ZORBEL_HOME", home.c_str(), 1);
    fs::create_directories(work);
    Config c;
    c.machine_id = "m-1";
    c.custom_agents.push_back(mirvane::testing::fake_acp_agent());
    ASSERT_TRUE(zorbel_config_serialize(c).ok());
  }
  void TearDown() override {
    kill_host();
    ::unsetenv("ZORBEL_HOME");
  }
  void start_host() {
    // Everything the child needs is built before the fork: between fork and
    // exec a child of a threaded process may only make async-signal-safe
    // calls.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.emplace_back("MIRVANE_DAEMON_HOST=1");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = "zorbel_tests", arg1 = "--gtest_filter=DaemonHostProcess.Serve";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    child = ::fork();
    if (child == 0) {
      ::execve("/proc/self/exe", argv, envp.data());
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(wait_until(
        [&] { return daemon_json_read_pid() == std::optional<uint32_t>(child); },
        std::chrono::seconds(120)));
  }
  void kill_host() {
    if (child <= 0) return;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = 0;
  }
  std::shared_ptr<DaemonClient> connect() {
    auto c = run_async(DaemonClient::connect_home(home));
    EXPECT_TRUE(c.ok()) << c.error().full();
    return c.ok() ? *c : nullptr;
  }
  // Waits for the end of the turn on the client's events.
  bool turn_ended(DaemonClient& c, const std::string& turn) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      auto e = run_async(c.next_event(std::chrono::milliseconds(1000)));
      if (!e) continue;
      if (auto* t = e->event.get<AgentEvent::TurnEnded>(); t && t->turn_id == turn) return true;
    }
    return false;
  }
};

TEST_F(DaemonRestart, SessionsComeBackAfterTheDaemonWasKilled) {
  ASSERT_NO_FATAL_FAILURE(start_host());
  auto c = connect();
  ASSERT_TRUE(c);
  auto made = run_async(c->request(
      "session.create", *codec::parse_value(R"({"agent": "fake", "name": "kept", "history": true,
                                                "cwd": ")" + work.string() + "\"}")));
  ASSERT_TRUE(made.ok()) << made.error().full();
  std::string id = made->find("id")->as_string();
  auto prompt = run_async(c->request(
      "session.prompt", *codec::parse_value(R"({"session_id": "kept", "text": "say hello"})")));
  ASSERT_TRUE(prompt.ok()) << prompt.error().full();
  std::string turn = prompt->find("turn_id")->as_string();
  ASSERT_TRUE(turn_ended(*c, turn));
  // Killed only once the turn is on disk.
  fs::path history = home / "history" / (id + ".json");
  ASSERT_TRUE(wait_until([&] {
    auto text = mirvane::base::read_file(history);
    return text.ok() && text->find("turn_ended") != std::string::npos;
  }));
  kill_host();
  EXPECT_TRUE(wait_until([&] { return c->closed(); }));

  ASSERT_NO_FATAL_FAILURE(start_host());
  auto again = connect();
  ASSERT_TRUE(again);
  auto list = run_async(again->request("session.list", nullptr));
  ASSERT_TRUE(list.ok()) << list.error().full();
  ASSERT_EQ(list->as_array().size(), 1u);
  const codec::Value& meta = list->as_array()[0];
  EXPECT_EQ(meta.find("id")->as_string(), id);
  EXPECT_EQ(meta.find("status")->as_string(), "suspended");
  EXPECT_FALSE(meta.find("live")->as_bool());
  auto hist = run_async(again->request(
      "session.history", *codec::parse_value(R"({"session_id": "kept"})")));
  ASSERT_TRUE(hist.ok());
  EXPECT_NE(codec::to_json(*hist)->find(turn), std::string::npos);
  // And it works on: a new turn runs to its end.
  auto next = run_async(again->request(
      "session.prompt", *codec::parse_value(R"({"session_id": "kept", "text": "say hello"})")));
  ASSERT_TRUE(next.ok()) << next.error().full();
  EXPECT_TRUE(turn_ended(*again, next->find("turn_id")->as_string()));
}

}  // namespace
}  // namespace zorbel
