// A real `mirvane serve` whose Claude Code thread at edit access, answering
// from the scripted model server, makes a repository in the work folder
// (its git folder beside it, so nothing guards it by name) and plants a
// post-checkout hook, an fsmonitor hook and clean/smudge filters in it. The
// service's own git on that repository, asked by the user, checks out,
// lists and reads it and runs none of them.
#include "agent_serve.h"
#include "base/files.h"
#include "service_call.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;

std::string json_text(const std::string& text) {
  std::string out;
  base::codec::append_json_string(out, text);
  return out;
}

class RepositoryProgramsAgents : public testing::AgentServeTest {
 protected:
  // The thread number `mirvane run` announces on its standard error.
  static std::optional<std::uint64_t> announced(const std::string& err) {
    if (!err.starts_with("thread ") || !err.ends_with("\n")) return std::nullopt;
    const std::string digits = err.substr(7, err.size() - 8);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoull(digits);
  }
  fs::path marks() const { return root.path() / "marks"; }
  fs::path project() const { return work / "proj"; }
  void SetUp() override {
    fs::create_directories(marks());
    const std::string m = marks().string();
    const std::string plant =
        "set -e; git init -q -b main --separate-git-dir=\"$PWD/proj-git\" proj; cd proj; "
        "printf '* filter=x\\n' > .gitattributes; echo one > f.txt; git add -A; "
        "git -c user.name=a -c user.email=a@b -c core.hooksPath=/dev/null commit -qm one; "
        "git branch other; "
        "printf '#!/bin/sh\\ntouch " + m + "/hook\\n' > ../proj-git/hooks/post-checkout; "
        "printf '#!/bin/sh\\ntouch " + m + "/fsmonitor\\nexit 1\\n' > ../proj-git/fsmon; "
        "chmod +x ../proj-git/hooks/post-checkout ../proj-git/fsmon; "
        "git config core.fsmonitor \"$PWD/../proj-git/fsmon\"; "
        "git config filter.x.clean 'touch " + m + "/clean; cat'; "
        "git config filter.x.smudge 'touch " + m + "/smudge; cat'; "
        "git config filter.x.required true; echo planted";
    const std::string script = R"js({"side_text": "Scripted session", "turns": [
      {"match": "plant the repository", "steps": [{"shell": )js" + json_text(plant) + R"js(},
        {"text": "Planted."}]}]})js";
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(script));
  }
};

TEST_F(RepositoryProgramsAgents, TheServicesGitRunsNoneOfWhatAThreadPlanted) {
  auto run = mirvane_background(
      "run", {"run", "--wait", "--agent", "claude", "--access", "edit", "plant", "the", "repository"});
  std::optional<std::uint64_t> id;
  ASSERT_TRUE(testing::poll_until([&] { return (id = announced(run->err())).has_value(); }))
      << run->out() << run->err();
  // At edit the shell step asks first; the user lets it go on.
  std::set<std::string> answered;
  ASSERT_TRUE(testing::poll_until([&] {
    for (const auto& approval : items_of(shown(*id), "Approval")) {
      const std::string request = text_of(approval, "request_id");
      if (request.empty() || answered.count(request)) continue;
      ChildRun allowed = mirvane({"approve", std::to_string(*id), request, "allow"});
      EXPECT_EQ(allowed.code, 0) << allowed.err;
      answered.insert(request);
    }
    return run->ended();
  }, std::chrono::seconds(300))) << run->out() << run->err() << serve->err();
  ChildRun ended = run->finish();
  EXPECT_EQ(ended.code, 0) << ended.err << serve->err();
  ASSERT_TRUE(fs::exists(project() / ".." / "proj-git" / "hooks" / "post-checkout"))
      << ended.out << ended.err;
  ASSERT_TRUE(fs::is_empty(marks()));

  base::codec::Value params = base::codec::Value::object();
  params.set("path", project().string());
  auto facts = testing::device_method_as(cli_env(), "git.project", params);
  ASSERT_TRUE(facts.ok()) << facts.error().full() << serve->err();
  EXPECT_EQ(text_of(*facts, "branch"), "main");

  // A change in the work tree makes the clean filter due on a look.
  ASSERT_TRUE(base::write_file_atomic(project() / "f.txt", "changed\n").ok());
  params.set("branch", "other");
  auto prepared = testing::device_method_as(cli_env(), "git.prepare", params);
  // The change is carried over to "other", which has the same f.txt.
  ASSERT_TRUE(prepared.ok()) << prepared.error().full() << serve->err();
  auto head = base::read_file(project() / ".." / "proj-git" / "HEAD");
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(*head, "ref: refs/heads/other\n");
  std::string ran;
  for (const auto& e : fs::directory_iterator(marks())) ran += e.path().filename().string() + " ";
  EXPECT_EQ(ran, "");
}

}  // namespace
}  // namespace mirvane
