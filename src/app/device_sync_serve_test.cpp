// Device sync between two real `mirvane serve` on one machine: the first
// follows the second as the SSH server "b" over a link to its sync
// listener. The first one's command line reads and changes the second's
// bots, workspaces and threads there; a client written apart
// (python3-websockets) speaks to the second's sync listener as another
// device does: thread copies, machine facts and a Git checkout switch.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/threads/thread.h"
#include "platform/process.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::ChildRun;

fs::path fixture(const char* name) {
  return fs::path(MIRVANE_SOURCE_DIR) / "tests" / "fixtures" / "serve" / name;
}

// One request on the sync listener of the service whose home `env` names;
// the reply message as printed.
std::string device_request(const testing::ChildEnv& env, const std::string& method,
                           const std::string& params) {
  ChildRun r = testing::run_child({"/usr/bin/python3", fixture("feed_client.py").string(), "call",
                                   method, params},
                                  env);
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

codec::Value reply_of(const std::string& printed) {
  auto v = codec::parse(printed);
  EXPECT_TRUE(v.ok()) << printed;
  return v.ok() ? *v : codec::Value();
}

std::string git(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", dir.string()});
  ChildRun r = testing::run_child(std::move(args), {{"GIT_AUTHOR_NAME", "t"},
                                                   {"GIT_AUTHOR_EMAIL", "t@example.invalid"},
                                                   {"GIT_COMMITTER_NAME", "t"},
                                                   {"GIT_COMMITTER_EMAIL", "t@example.invalid"}});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

TEST(DeviceSyncServe, OneServiceReadsAndChangesTheOthersRecords) {
  testing::TempHome home_a, home_b;
  testing::ServeChild b(home_b);
  ASSERT_TRUE(b.wait_ready()) << b.err();
  testing::ServeChild a(home_a, testing::follow_as_server_b(home_a, home_b));
  ASSERT_TRUE(a.wait_ready()) << a.err();
  const auto env_a = testing::child_env(home_a), env_b = testing::child_env(home_b);

  // A bot made on b from a, then listed from a: read from what b published.
  ChildRun made;
  ASSERT_TRUE(testing::poll_until([&] {
    made = testing::run_mirvane({"bots", "create", "Ada", "--agent", "claude", "--device", "b"}, env_a);
    return made.code == 0;
  })) << made.err << a.err();
  ChildRun bots = testing::run_mirvane({"bots", "--device", "b"}, env_a);
  ASSERT_EQ(bots.code, 0) << bots.err;
  EXPECT_NE(bots.out.find("\"Ada\""), std::string::npos) << bots.out;
  EXPECT_EQ(bots.out, testing::run_mirvane({"bots"}, env_b).out);

  // A workspace made on b from a becomes b's own, and both roads list it.
  ChildRun ws = testing::run_mirvane({"workspace", "create", "Shared", "--device", "b"}, env_a);
  ASSERT_EQ(ws.code, 0) << ws.err;
  ChildRun listed;
  ASSERT_TRUE(testing::poll_until([&] {
    listed = testing::run_mirvane({"workspace", "list", "--device", "b"}, env_a);
    return listed.out.find("\"Shared\"") != std::string::npos;
  })) << listed.out << listed.err;
  // b's own: no device named (written as null).
  EXPECT_EQ(listed.out.find("\"device\": \""), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\"device\":\""), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out, testing::run_mirvane({"workspace", "list"}, env_b).out);

  // A thread copy another device hands b is published at once and taken
  // over by b's hub; a copy behind it is refused.
  core::Thread t;
  t.id = 12;
  t.title = "From elsewhere";
  t.agent = "codex";
  t.access = core::AccessLevel::full;
  t.updated_at = 5;
  t.items.push_back(core::ChatItem(core::AssistantItem{"hello"}));
  t.items.push_back(core::ChatItem(core::AssistantItem{"again"}));
  const std::string copy = *t.serialize();
  EXPECT_EQ(device_request(env_b, "threads.put", R"({"thread":)" + copy + "}"),
            R"({"type":"response","id":"1","result":{"ok":true}})" "\n");
  t.items.pop_back();
  EXPECT_EQ(device_request(env_b, "threads.put", R"({"thread":)" + *t.serialize() + "}"),
            R"({"type":"response","id":"1","error":"this copy of the thread is behind the one here"})" "\n");
  codec::Value got = reply_of(device_request(env_b, "threads.get", R"({"id":12})"));
  EXPECT_EQ(got.find("result")->find("title")->as_string(), "From elsewhere");
  ASSERT_TRUE(testing::poll_until([&] {
    return testing::run_mirvane({"threads", "--json"}, env_b).out.find("From elsewhere") != std::string::npos;
  })) << b.err();
  codec::Value list = reply_of(device_request(env_b, "threads.list", "{}"));
  ASSERT_EQ(list.find("result")->as_array().size(), 1u) << codec::to_json(list).value();
  EXPECT_EQ(list.find("result")->as_array()[0].find("items")->as_u64(), 2u);

  // Deleted from a: gone from what b publishes and from b's hub.
  ChildRun deleted = testing::run_mirvane({"thread", "delete", "12", "--device", "b"}, env_a);
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_EQ(device_request(env_b, "threads.get", R"({"id":12})"),
            R"({"type":"response","id":"1","result":null})" "\n");
  ASSERT_TRUE(testing::poll_until([&] {
    return testing::run_mirvane({"threads", "--json"}, env_b).out.find("From elsewhere") == std::string::npos;
  }));

  // The machine facts and names nothing serves.
  codec::Value info = reply_of(device_request(env_b, "machine.info", "{}"));
  EXPECT_EQ(info.find("result")->find("version")->as_string(), "0.1.44");
  EXPECT_EQ(info.find("result")->find("self_update")->as_bool(), false);
  EXPECT_EQ(device_request(env_b, "threads.deletex", "{}"),
            R"({"type":"response","id":"1","error":"unknown method 'threads.deletex'"})" "\n");

  // A checkout switched to an existing branch; a branch that does not exist
  // is an error and changes nothing.
  const fs::path repo = home_b.root() / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  ASSERT_TRUE(base::write_file_atomic(repo / "a.txt", "a").ok());
  git(repo, {"add", "a.txt"});
  git(repo, {"commit", "-q", "-m", "first"});
  git(repo, {"branch", "feature"});
  EXPECT_EQ(device_request(env_b, "git.prepare",
                           R"({"path":")" + repo.string() + R"(","branch":"feature"})"),
            R"({"type":"response","id":"1","result":{"cwd":")" + repo.string() + R"("}})" "\n");
  EXPECT_EQ(git(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), "feature\n");
  codec::Value missing = reply_of(device_request(
      env_b, "git.prepare", R"({"path":")" + repo.string() + R"(","branch":"nope"})"));
  EXPECT_NE(missing.find("error"), nullptr);
  EXPECT_EQ(git(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), "feature\n");
  codec::Value project = reply_of(device_request(env_b, "git.project", R"({"path":")" + repo.string() + R"("})"));
  EXPECT_EQ(project.find("result")->find("branch")->as_string(), "feature");
}

}  // namespace
}  // namespace mirvane
