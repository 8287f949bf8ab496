#include "core/links/exec/device_exec.h"

#include "core/links/zorbel_bridge/client.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace mirvane::core {
namespace {

using base::codec::Value;

TEST(DeviceExec, LocalCommands) {
  testing::TempDir dir;
  auto run = [&](std::vector<std::string> argv, ExecEnv env = {}) {
    return device_exec_command(std::nullopt, dir.path(), argv, env);
  };
  // A failing exit code is a result, not an error.
  auto r = run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(*r, (ExecOutput{3, "out\n", "err\n"}));

  // Runs in the folder, with the variables added; a repeated name takes the
  // later value. Standard input is empty.
  r = run({"sh", "-c", "pwd; echo \"$A-$B\"; cat"}, {{"A", "1"}, {"B", "2"}, {"A", "3"}});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->stdout_text, dir.path().string() + "\n3-2\n");

  // Bytes that are not UTF-8 come back replaced, never as an error.
  r = run({"printf", "a\\377b"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "a\xEF\xBF\xBD" "b");

  // A child killed by a signal reports no exit code.
  r = run({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->exit_code);

  r = run({"mirvane-no-such-program"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "cannot run mirvane-no-such-program: No such file or directory");

  EXPECT_FALSE(run({}));
}

TEST(DeviceExec, GitInARealRepository) {
  testing::TempHome home;  // no global git configuration of the real user
  testing::TempDir dir;
  auto repo = dir.path() / "repo";
  std::filesystem::create_directories(repo);
  auto git = [&](std::vector<std::string> args) { return git_run_on_device(std::nullopt, repo, args); };
  ExecEnv id{{"GIT_AUTHOR_NAME", "t"}, {"GIT_AUTHOR_EMAIL", "t@example.com"},
             {"GIT_COMMITTER_NAME", "t"}, {"GIT_COMMITTER_EMAIL", "t@example.com"}};
  // Not a repository yet: git exits 128 and the query gives nothing.
  EXPECT_FALSE(git({"rev-parse", "--show-toplevel"}));
  ASSERT_TRUE(git({"init", "-q", "-b", "main"}));
  { std::ofstream(repo / "a.txt") << "one\n"; }
  ASSERT_TRUE(device_exec_command(std::nullopt, repo, {"git", "add", "a.txt"}, id));
  auto commit = device_exec_command(std::nullopt, repo, {"git", "commit", "-qm", "first"}, id);
  ASSERT_TRUE(commit && commit->exit_code == 0) << (commit ? commit->stderr_text : "");

  EXPECT_EQ(git({"rev-parse", "--show-toplevel"}), repo.string() + "\n");  // untrimmed
  EXPECT_EQ(git({"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");
  // Exit code 1 still gives the output: a changed tree.
  { std::ofstream(repo / "a.txt") << "two\n"; }
  EXPECT_EQ(git({"diff", "--quiet"}), "");
  EXPECT_FALSE(git({"show", "no-such-revision"}));  // exits 128
  // No credential prompt can hang the call.
  auto remote = device_exec_command(std::nullopt, repo,
                                    {"git", "ls-remote", "http://127.0.0.1:9/none.git"},
                                    {{"GIT_TERMINAL_PROMPT", "0"}});
  ASSERT_TRUE(remote);
  EXPECT_NE(remote->exit_code, 0);
}

TEST(DeviceExec, ExecParamsKeepTheirOrder) {
  Value p = device_exec_params("/w", {"git", "status"}, {{"B", "1"}, {"A", "2"}, {"B", "3"}});
  const auto& m = p.as_object();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].key, "argv");
  EXPECT_EQ(m[1].key, "cwd");
  EXPECT_EQ(m[2].key, "env");
  EXPECT_EQ(m[3].key, "timeout_ms");
  EXPECT_EQ(m[3].value, Value(std::uint64_t{30000}));
  const auto& env = m[2].value.as_object();
  ASSERT_EQ(env.size(), 2u);
  EXPECT_EQ(env[0].key, "B");
  EXPECT_EQ(env[0].value, Value("3"));
  EXPECT_EQ(env[1].key, "A");
}

TEST(DeviceExec, ReadsTheRemoteReply) {
  auto obj = [](std::vector<std::pair<std::string, Value>> members) {
    Value v = Value::object();
    for (auto& [k, val] : members) v.set(k, std::move(val));
    return v;
  };
  struct Row {
    Value reply;
    std::optional<ExecOutput> want;
    std::string error;
  };
  const Row rows[] = {
      {obj({{"error", ""}, {"exit_code", 0}, {"stdout", "x"}, {"stderr", "y"}}),
       ExecOutput{0, "x", "y"}, ""},
      {obj({{"error", "not allowed"}, {"exit_code", 0}}), std::nullopt, "not allowed"},
      {obj({{"timed_out", true}, {"exit_code", 1}}), std::nullopt, "git did not finish in time"},
      {obj({{"timed_out", false}, {"exit_code", -2}}), ExecOutput{-2, "", ""}, ""},
      {obj({{"exit_code", 2.5}}), ExecOutput{std::nullopt, "", ""}, ""},
      {obj({{"exit_code", "3"}, {"stdout", 5}}), ExecOutput{std::nullopt, "", ""}, ""},
      {obj({{"exit_code", std::uint64_t{1} << 63}}), ExecOutput{std::nullopt, "", ""}, ""},
  };
  for (const Row& r : rows) {
    auto got = device_exec_read_reply(r.reply, "git");
    if (r.want) {
      ASSERT_TRUE(got) << got.error().full();
      EXPECT_EQ(*got, *r.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().full(), r.error);
    }
  }
}

// A device's agent service on the other end of a link: it answers every
// "exec" on a thread of its own, or drops requests unanswered.
class FakeDevice : public AgentBridgeLink {
 public:
  FakeDevice(std::shared_ptr<AgentBridgeClient> client, bool answer)
      : client_(client), answer_(answer) {}
  base::Status send_request(std::uint64_t id, std::string_view method,
                            const Value& params) override {
    if (!answer_) {
      // The service goes away before answering.
      std::thread([c = client_] {
        if (auto client = c.lock()) client->drop_pending();
      }).detach();
      return {};
    }
    std::string argv0 = params.find("argv")->as_array()[0].as_string();
    std::thread([c = client_, id, m = std::string(method), argv0] {
      Value reply = Value::object();
      reply.set("exit_code", 0);
      reply.set("stdout", m + " " + argv0);
      if (auto client = c.lock()) client->deliver_reply(id, reply);
    }).detach();
    return {};
  }

 private:
  std::weak_ptr<AgentBridgeClient> client_;
  bool answer_;
};

TEST(DeviceExec, RemoteThroughTheBridgeClient) {
  const std::string device = "peer:0123456789abcdef";
  auto client = agent_bridge_client(device, kZorbelService);
  EXPECT_EQ(agent_bridge_client(device, "zorbel"), client);
  EXPECT_NE(agent_bridge_client(std::nullopt, "zorbel"), client);
  EXPECT_NE(agent_bridge_client(device, "mirvane.pty"), client);

  // Without a link the request waits for one, then says why the device
  // cannot be reached (no device is paired in this process).
  auto timers = agent_bridge_timers();
  auto shortened = timers;
  shortened.link_wait = std::chrono::seconds(5);
  agent_bridge_set_timers(shortened);
  auto r = device_exec_command(device, "/w", {"git", "status"}, {});
  agent_bridge_set_timers(timers);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(),
            "cannot reach Mirvane on peer:0123456789abcdef: that device is no longer connected to this one");

  client->set_link(std::make_shared<FakeDevice>(client, true));
  r = device_exec_command(device, "/w", {"git", "status"}, {});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(*r, (ExecOutput{0, "exec git", ""}));

  client->set_link(std::make_shared<FakeDevice>(client, false));
  r = device_exec_command(device, "/w", {"git", "status"}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "the agent runtime stopped");
  EXPECT_FALSE(git_run_on_device(device, "/w", {"status"}));
  EXPECT_EQ(client->pending_count(), 0u);

  // A folder name that is not Unicode text cannot be sent.
  r = device_exec_command(device, std::filesystem::path("/w/\xff"), {"git"}, {});
  ASSERT_FALSE(r);
  client->set_link(nullptr);
}

TEST(DeviceExec, RepliesMatchTheirRequests) {
  AgentBridgeClient client(std::nullopt, "zorbel");
  auto [id1, rx1] = client.begin_request();
  auto [id2, rx2] = client.begin_request();
  EXPECT_NE(id1, id2);
  EXPECT_TRUE(client.deliver_reply(id2, Value("second")));
  EXPECT_TRUE(client.deliver_reply(id1, base::Error("refused")));
  EXPECT_FALSE(client.deliver_reply(id1, Value("again")));  // answered already
  EXPECT_FALSE(client.deliver_reply(999, Value("unknown")));
  auto r2 = agent_bridge_recv(rx2);
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, Value("second"));
  auto r1 = agent_bridge_recv(rx1);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().full(), "refused");
}

}  // namespace
}  // namespace mirvane::core
