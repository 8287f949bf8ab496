// "git.prepare" through a real `mirvane serve`'s control socket, as the
// user, on a repository that names a program of its own for every way git
// can start one: the branch is checked out, the worktree made, and none of
// the repository's programs runs.
#include "base/codec/codec.h"
#include "core/model/threads/worktree.h"
#include "planted_repo.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GitPrepareServe, CheckoutAndWorktreeRunNoProgramOfTheRepository) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const auto env = testing::child_env(home);
  testing::PlantedRepo planted(home.root() / "planted");
  const fs::path repo = planted.repo();

  // A worktree for a thread, on a new branch from "other".
  codec::Value ask = codec::Value::object();
  ask.set("path", repo.string());
  auto project = testing::device_method_as(env, "git.project", ask);
  ASSERT_TRUE(project.ok()) << project.error().full();
  auto facts = core::ProjectGit::from_json_value(*project);
  ASSERT_TRUE(facts.ok()) << facts.error().full();
  const core::Worktree wt = core::thread_create_worktree(*facts, 4, "Look around");
  codec::Value params = codec::Value::object();
  params.set("path", repo.string());
  params.set("branch", "other");
  params.set("worktree", codec::to_value(wt).value());
  auto made = testing::device_method_as(env, "git.prepare", params);
  ASSERT_TRUE(made.ok()) << made.error().full() << serve.err();
  EXPECT_EQ(read_text(wt.path / "f.x"), "two\n");
  EXPECT_EQ(planted.ran(), std::vector<std::string>{});

  // The main checkout switched to "other".
  params = codec::Value::object();
  params.set("path", repo.string());
  params.set("branch", "other");
  // "other" is the worktree's start, not its branch: free to check out.
  auto switched = testing::device_method_as(env, "git.prepare", params);
  ASSERT_TRUE(switched.ok()) << switched.error().full() << serve.err();
  EXPECT_EQ(switched->find("cwd")->as_string(), repo.string());
  EXPECT_EQ(read_text(repo / ".git" / "HEAD"), "ref: refs/heads/other\n");
  EXPECT_EQ(read_text(repo / "f.y"), "two\n");
  EXPECT_EQ(planted.ran(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirvane
