// Every git the service and the window run by themselves, against a
// repository that names a program of its own for each way git can start
// one: none of them runs, and each operation still does its job.
#include "core/links/exec/device_exec.h"
#include "core/links/exec/device_git.h"
#include "core/links/exec/git_working_diff.h"
#include "core/model/threads/git.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/model/threads/local_exec.h"
#include "core/model/threads/worktree.h"

#include "planted_repo.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::PlantedRepo;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Operation {
  const char* name;
  bool change_first;
  // Runs the operation on the repository and checks it did its job.
  std::function<void(const fs::path& repo)> run;
};

const Operation kOperations[] = {
    {"window status", true,
     [](const fs::path& repo) {
       auto status = git_repo_and_branch(std::nullopt, repo);
       ASSERT_TRUE(status);
       EXPECT_EQ(status->branch, std::optional<std::string>("main"));
       EXPECT_EQ(status->changes[repo / "f.x"], GitChange::Modified);
       EXPECT_EQ(status->changes[repo / "new.x"], GitChange::Untracked);
     }},
    {"diff view", true,
     [](const fs::path& repo) {
       auto text = git_working_diff(std::nullopt, repo);
       ASSERT_TRUE(text);
       EXPECT_NE(text->find("+++ b/f.x\n@@ -1 +1 @@\n-one\n+six"), std::string::npos) << *text;
       EXPECT_NE(text->find("+++ b/new.x\n@@ -0,0 +1 @@\n+new"), std::string::npos) << *text;
     }},
    {"project facts", true,
     [](const fs::path& repo) {
       auto facts = worktree_info_for_path(repo);
       ASSERT_TRUE(facts);
       EXPECT_EQ(facts->branch, std::optional<std::string>("main"));
       EXPECT_EQ(facts->branches, (std::vector<std::string>{"main", "other"}));
     }},
    {"checkout switch", false,
     [](const fs::path& repo) {
       auto switched = git_command_output(repo, {"switch", "--no-guess", "--", "other"});
       ASSERT_TRUE(switched) << switched.error().full();
       EXPECT_EQ(read_text(repo / "f.y"), "two\n");
       EXPECT_EQ(git_command_output(repo, {"rev-parse", "--abbrev-ref", "HEAD"}).value(), "other\n");
     }},
    {"thread worktree", false,
     [](const fs::path& repo) {
       auto facts = worktree_info_for_path(repo);
       ASSERT_TRUE(facts);
       Worktree wt = thread_create_worktree(*facts, 7, "Fix it");
       auto added = worktree_add_locked(wt, std::string("other"));
       ASSERT_TRUE(added) << added.error().full();
       EXPECT_EQ(read_text(wt.path / "f.x"), "two\n");
       EXPECT_TRUE(git_is_worktree_of(repo, wt.path, wt.branch));
     }},
    {"thread worktree removed", false,
     [](const fs::path& repo) {
       auto facts = worktree_info_for_path(repo);
       ASSERT_TRUE(facts);
       Worktree wt = thread_create_worktree(*facts, 8, "Then go");
       ASSERT_TRUE(worktree_add_locked(wt, std::nullopt));
       auto removed = worktree_remove_locked(wt);
       ASSERT_TRUE(removed) << removed.error().full();
       EXPECT_FALSE(fs::exists(wt.path));
     }},
};

TEST(RepositoryPrograms, NoGitOfTheServiceStartsOne) {
  for (const auto& op : kOperations) {
    SCOPED_TRACE(op.name);
    testing::TempHome home;
    PlantedRepo planted(home.root());
    if (op.change_first) planted.change_files();
    op.run(planted.repo());
    EXPECT_EQ(planted.ran(), std::vector<std::string>{});
  }
}

// Another device's agent service as far as "exec" goes: it runs the argv it
// is sent, in the folder and with the variables sent, and nothing else, as
// the real one does.
class ExecDevice : public AgentBridgeLink {
 public:
  explicit ExecDevice(std::shared_ptr<AgentBridgeClient> client) : client_(client) {}
  base::Status send_request(std::uint64_t id, std::string_view,
                            const base::codec::Value& params) override {
    std::vector<std::string> argv;
    for (const auto& a : params.find("argv")->as_array()) argv.push_back(a.as_string());
    ExecEnv env;
    for (const auto& m : params.find("env")->as_object()) env.emplace_back(m.key, m.value.as_string());
    const fs::path cwd = params.find("cwd")->as_string();
    std::thread([c = client_, id, argv, env, cwd] {
      auto out = local_exec_command(cwd, argv, env);
      base::codec::Value reply = base::codec::Value::object();
      if (out) {
        reply.set("exit_code", out->exit_code.value_or(-1));
        reply.set("stdout", out->stdout_text);
        reply.set("stderr", out->stderr_text);
      } else {
        reply.set("error", out.error().full());
      }
      if (auto client = c.lock()) client->deliver_reply(id, reply);
    }).detach();
    return {};
  }

 private:
  std::weak_ptr<AgentBridgeClient> client_;
};

// The window's looks at a folder of another device: the guard is read there
// and sent in the argv, the untracked files' shell loop included.
TEST(RepositoryPrograms, NoGitSentToAnotherDeviceStartsOne) {
  const std::string device = "peer:00112233445566778899";
  auto client = agent_bridge_client(device, kZorbelService);
  client->set_link(std::make_shared<ExecDevice>(client));
  testing::TempHome home;
  PlantedRepo planted(home.root());
  planted.change_files();

  auto status = git_repo_and_branch(device, planted.repo());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->branch, std::optional<std::string>("main"));
  EXPECT_EQ(status->changes[planted.repo() / "f.e"], GitChange::Modified);
  auto text = git_working_diff(device, planted.repo());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("+++ b/f.x\n@@ -1 +1 @@\n-one\n+six"), std::string::npos) << *text;
  EXPECT_NE(text->find("+++ b/new.x\n@@ -0,0 +1 @@\n+new"), std::string::npos) << *text;
  EXPECT_EQ(planted.ran(), std::vector<std::string>{});
  client->set_link(nullptr);
}

}  // namespace
}  // namespace mirvane::core
