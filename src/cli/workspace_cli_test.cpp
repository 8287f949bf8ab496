// The thread, workspace and project commands as the real program runs them:
// exact output, errors and status, against a real service or a stand-in
// control listener that shows what was sent.
#include "base/codec/codec.h"
#include "cli/command_usage.h"
#include "control_stub.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace mirvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;
using testing::run_mirvane;

std::string hostname() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

TEST(ThreadCommands, BadCommandLinesFailBeforeAnythingIsSent) {
  testing::TempHome home;
  testing::ControlStub stub;
  // An argument error is its line and then the usage of that command alone.
  auto with = [](std::string line, std::string_view command, std::string_view sub = {}) {
    return line + "\n" + command_usage(command, sub);
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"run", "--project"}, with("--project needs a value", "run")},
      {{"run", "-p", "/tmp", "-d"}, with("--device needs a value", "run")},
      {{"threads", "--device=laptop"}, with("unknown option --device=laptop", "threads")},
      {{"run", "   "}, with("give a prompt", "run")},
      {{"run"}, with("give a prompt", "run")},
      {{"say"}, with("which thread?", "say")},
      {{"say", "7"}, with("give a message", "say")},
      {{"say", "7", " ", ""}, with("give a message", "say")},
      {{"stop"}, with("which thread?", "stop")},
      {{"stop", "18446744073709551616"},
       "18446744073709551616 is not a thread id (see `mirvane threads`)"},
      {{"say", "", "hi"}, " is not a thread id (see `mirvane threads`)"},
      {{"approve", "1", "r"},
       with("give the thread, the request id and allow, allow_session or deny", "approve")},
      {{"approve", "1", "r1", "maybe"}, "decision must be allow, allow_session, or deny"},
      {{"approve", "x", "r1", "allow"}, "x is not a thread id (see `mirvane threads`)"},
      {{"thread", "approve", "1", "r1"},
       with("give the thread, the request id and allow, allow_session or deny", "thread",
            "approve")},
      {{"thread", "5"}, with("unknown thread subcommand `5`", "thread")},
      {{"thread", "delete"}, with("thread id is required", "thread", "delete")},
      {{"thread", "configure"}, with("thread id is required", "thread", "configure")},
      {{"thread", "configure", "3", "--access", "Full"}, "unknown access level Full"},
      {{"run", "--access", "root", "x"}, "unknown access level root"},
      {{"run", "-p", "/nonexistent/dir", "x"}, "no folder /nonexistent/dir"},
      {{"workspace"}, with("give a subcommand", "workspace")},
      {{"workspace", "add"}, with("give a project path and at most a workspace id", "workspace", "add")},
      {{"workspace", "add", "a", "b", "c"},
       with("give a project path and at most a workspace id", "workspace", "add")},
      {{"workspace", "create", " "}, with("give a workspace name", "workspace", "create")},
      {{"workspace", "rename"}, with("workspace id is required", "workspace", "rename")},
      {{"workspace", "rename", "ws_1"}, with("give a new name", "workspace", "rename")},
      {{"workspace", "delete"}, with("workspace id is required", "workspace", "delete")},
      {{"workspace", "move"}, with("unknown workspace subcommand `move`", "workspace")},
      {{"project", "add"}, with("project path is required", "project", "add")},
      {{"project", "rm"}, with("project path is required", "project")},
      {{"project", "git", "-d", "laptop"}, "project path is required when --device is set"},
      {{"projects", "List"}, with("unknown project subcommand `List`", "projects")},
  };
  for (const auto& c : cases) {
    ChildRun r = run_mirvane(c.args, testing::child_env(home));
    EXPECT_EQ(r.code, 1) << c.args.front() << " " << c.args.size();
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, "mirvane: " + c.err + "\n");
  }
  EXPECT_TRUE(stub.requests().empty());
}

TEST(ThreadCommands, WorkspacesOfARealService) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const auto env = testing::child_env(home);

  ChildRun json = run_mirvane({"workspace", "list"}, env);
  ASSERT_EQ(json.code, 0) << json.err;
  auto list = base::codec::parse_value(json.out);
  ASSERT_TRUE(list.ok() && list->is_array() && list->as_array().size() == 1u) << json.out;
  const std::string id = list->as_array()[0].find("id")->as_string();
  // Indented, in the service's member order.
  EXPECT_EQ(json.out, *base::codec::to_json(*list, base::codec::Style::indented) + "\n");
  EXPECT_EQ(run_mirvane({"workspaces", "--json"}, env).out, json.out);

  ChildRun text = run_mirvane({"workspaces"}, env);
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.out, hostname() + "  " + id + "\n");
  ChildRun projects = run_mirvane({"projects"}, env);
  EXPECT_EQ(projects.code, 0);
  EXPECT_EQ(projects.out, "");
  EXPECT_EQ(projects.err, "");
}

// A first prompt whose agent cannot start: the wait reports why, and the
// thread stays listed rather than vanishing with its only turn.
TEST(ThreadCommands, ARunWhoseAgentIsMissingSaysWhyAndStaysListed) {
  testing::TempHome home;
  testing::ServeChild serve(home, {{"PATH", "/usr/bin:/bin"}});
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const auto env = testing::child_env(home);
  ChildRun run = run_mirvane({"run", "--wait", "--agent", "claude", "hello"}, env);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("agent `claude` is not installed"), std::string::npos) << run.err;
  ChildRun list = run_mirvane({"threads", "--all", "--json"}, env);
  ASSERT_EQ(list.code, 0) << list.err;
  auto threads = base::codec::parse_value(list.out);
  ASSERT_TRUE(threads.ok() && threads->is_array()) << list.out;
  ASSERT_EQ(threads->as_array().size(), 1u) << list.out;
  EXPECT_EQ(threads->as_array()[0].find("title")->as_string(), "hello");
}

TEST(ThreadCommands, WorkspaceAndProjectOutputs) {
  testing::TempHome home;
  testing::ControlStub stub;
  const std::string list =
      R"([{"id":"ws_1","title":"Home","projects":["/a/one","/b/two"],"zeta":1,"alpha":2},)"
      R"({"id":"ws_2","title":"Odd","projects":[5]},{"id":7,"projects":{}}])";
  stub.reply("workspaces.list", list);
  stub.reply("workspaces.add_project", R"({"id":"ws_9","extra":[1,2]})");
  stub.reply("workspaces.put", R"({"ok":true})");
  stub.reply("workspaces.delete", R"({"ok":true,"big":18446744073709551615})");
  stub.reply("git.project", R"({"branch":"main","dirty":false})");
  testing::TempDir folder;
  fs::create_directories(folder.path() / "proj");
  const std::string proj = fs::canonical(folder.path() / "proj").string();
  auto env = testing::child_env(home);

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string sent;  // "<method> <params>" of the last request, "" for none
  };
  const std::vector<Case> cases = {
      {{"workspaces"}, "Home  ws_1\n    /a/one\n    /b/two\nOdd  ws_2\n    \n  \n", ""},
      {{"project"}, "/a/one  [Home]\n/b/two  [Home]\n  [Odd]\n", ""},
      {{"projects", "ls"}, "/a/one  [Home]\n/b/two  [Home]\n  [Odd]\n", ""},
      {{"workspace", "add", "proj"}, "ws_9\n",
       R"(workspaces.add_project {"path":")" + proj + R"(","workspace":null})"},
      {{"workspace", "add", "proj", "ws_1", "--workspace", "ignored"}, "ws_9\n",
       R"(workspaces.add_project {"path":")" + proj + R"(","workspace":"ws_1"})"},
      {{"workspace", "add", "proj", "--json"},
       "{\n  \"id\": \"ws_9\",\n  \"extra\": [\n    1,\n    2\n  ]\n}\n",
       R"(workspaces.add_project {"path":")" + proj + R"(","workspace":null})"},
      {{"project", "add", "proj", "third"},
       "{\n  \"id\": \"ws_9\",\n  \"extra\": [\n    1,\n    2\n  ]\n}\n",
       R"(workspaces.add_project {"path":")" + proj + R"(","workspace":"third"})"},
      {{"project", "add", "proj", "third", "--workspace", "ws_2"},
       "{\n  \"id\": \"ws_9\",\n  \"extra\": [\n    1,\n    2\n  ]\n}\n",
       R"(workspaces.add_project {"path":")" + proj + R"(","workspace":"ws_2"})"},
      {{"project", "add", "rel/dir", "-d", "laptop"},
       "{\n  \"id\": \"ws_9\",\n  \"extra\": [\n    1,\n    2\n  ]\n}\n",
       R"(workspaces.add_project {"path":"rel/dir","workspace":null})"},
      {{"workspace", "delete", "ws_2"}, "{\n  \"ok\": true,\n  \"big\": 18446744073709551615\n}\n",
       R"(workspaces.delete {"id":"ws_2"})"},
      {{"project", "git"}, "{\n  \"branch\": \"main\",\n  \"dirty\": false\n}\n",
       R"(git.project {"path":")" + fs::canonical(folder.path()).string() + R"("})"},
      {{"project", "git", "proj"}, "{\n  \"branch\": \"main\",\n  \"dirty\": false\n}\n",
       R"(git.project {"path":")" + proj + R"("})"},
  };
  for (const auto& c : cases) {
    const size_t before = stub.requests().size();
    ChildRun r = run_mirvane(c.args, env, folder.path());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << c.args.front() << " " << c.args.size();
    auto reqs = stub.requests();
    if (c.sent.empty()) continue;
    ASSERT_GT(reqs.size(), before);
    EXPECT_EQ(reqs.back().method + " " + *base::codec::to_json(reqs.back().params), c.sent);
  }
  EXPECT_EQ(stub.requests().back().device, std::nullopt);
}

TEST(ThreadCommands, ServiceErrorsAreReportedWithStatusOne) {
  testing::TempHome home;
  {
    ChildRun r = run_mirvane({"workspaces"}, testing::child_env(home));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "mirvane: Mirvane is not running here; open the app, or run `mirvane serve`\n");
  }
  testing::ControlStub stub;
  stub.fail("threads.stop", "no thread 5");
  ChildRun r = run_mirvane({"stop", "+5", "-d", "box"}, testing::child_env(home));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mirvane: no thread 5\n");
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].device, "box");
  EXPECT_EQ(stub.params_of("threads.stop")[0], R"({"id":5})");
}

}  // namespace
}  // namespace mirvane::cli
