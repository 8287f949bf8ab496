// A thread's level holds on the other devices it calls: two real
// `mirvane serve` of one machine, paired by code on loopback (inside a
// network namespace with only `lo`). Threads of A below full access read
// B's files, write them or start threads there only with the user's
// approval at A's window (there is none here: refused, with the question);
// a full-access thread and the user go through. B judges a call A makes
// for a thread by that thread's level, and, below full, serves only what
// A's user approved.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/db/app_db.h"
#include "net_namespace.h"
#include "paired_serves.h"
#include "service_call.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::ChildEnv;
using testing::ChildRun;
using testing::run_mirvane;

const std::string kAsk = "mirvane: a Mirvane window must approve this: ";

// Seeds A's threads: 11 read-only, 13 edit, 14 full, all in `project`.
void seed_threads(const testing::TempHome& home, const fs::path& project, const ChildEnv& env) {
  const std::string db = (home.home() / "mirvane.db").string();
  ASSERT_TRUE(core::db_open_connection(db).ok());
  std::string seed;
  for (const auto& [id, access] : {std::pair<int, const char*>{11, "read_only"}, {13, "edit"}, {14, "full"}})
    seed += fmt::format(
        "INSERT INTO threads VALUES ({0}, {0}, '{{\"id\":{0},\"title\":\"t\",\"project\":\"{1}\","
        "\"agent\":\"claude\",\"access\":\"{2}\",\"updated_at\":{0}}}');"
        "INSERT INTO items VALUES ({0}, 0, '{{\"User\":{{\"text\":\"hi\"}}}}');",
        id, project.string(), access);
  ChildRun seeded = testing::run_child({"sqlite3", db, seed}, env);
  ASSERT_EQ(seeded.code, 0) << seeded.err;
}

// A call on A's cli.json (as the thread `thread` names, or the user for
// "null") of `method` on device `device` (empty: A's own): "<ok>|<text>".
std::string call_on_a(const ChildEnv& env, std::string_view thread, std::string_view device,
                      std::string_view method, std::string_view params) {
  const std::string to = device.empty() ? std::string() : fmt::format(R"("device":"{}",)", device);
  const std::string line = fmt::format(R"(tok {{"cmd":"call","thread":{},{}"method":"{}","params":{}}})", thread,
                                       to, method, params) +
                           "\n";
  return testing::run_child(
             {"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/control/raw_client.py"}, env,
             line)
      .out;
}

std::string device_name(const ChildEnv& env, const std::string& id) {
  auto list = testing::service_call_as(env, "devices.list");
  if (list.ok() && list->is_array())
    for (const auto& d : list->as_array())
      if (const codec::Value* i = d.find("id"); i && i->is_string() && i->as_string() == id)
        if (const codec::Value* n = d.find("name"); n && n->is_string()) return n->as_string();
  return {};
}

TEST(DeviceCallAccessServe, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  testing::TempHome a, b;
  const fs::path bin = testing::tailscale_stand_in(a.root());
  ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin);
  const fs::path project = a.user() / "proj";
  fs::create_directories(project);
  seed_threads(a, project, env_a);
  // B's files outside anything of A's threads.
  const fs::path secret = b.root() / "outside" / "secret.txt";
  fs::create_directories(secret.parent_path());
  ASSERT_TRUE(base::write_file_atomic(secret, "b-secret-42").ok());
  const fs::path profile = b.user() / ".profile";
  const fs::path b_folder = b.user() / "work";
  fs::create_directories(b_folder);

  testing::ServeChild serve_a(a, env_a), serve_b(b, env_b);
  const std::string peer = testing::ready_and_paired(serve_a, serve_b, env_a, env_b);
  ASSERT_FALSE(peer.empty());
  // A takes calls for B once it has measured their link.
  ASSERT_TRUE(testing::poll_until([&] {
    return run_mirvane({"fs", "stat", secret.string(), "--device", peer}, env_a).code == 0;
  })) << serve_a.err() << serve_b.err();
  const std::string name = device_name(env_a, peer);
  ASSERT_FALSE(name.empty());
  auto as_thread = [&](int id) {
    ChildEnv env = env_a;
    env["MIRVANE_THREAD"] = std::to_string(id);
    return env;
  };
  auto threads_on_b = [&] { return run_mirvane({"threads", "--all", "--json"}, env_b).out; };
  const std::string b_threads = threads_on_b();

  // Below full: reading, writing and starting a thread there are asked (a
  // write as the transfer it is).
  struct Case {
    int thread;
    std::vector<std::string> args;
    std::string method;
    std::string asked = {};
  };
  const Case asked[] = {
      {11, {"fs", "read", secret.string()}, "fs.read"},
      {13, {"fs", "read", secret.string()}, "fs.read"},
      {13, {"fs", "ls", secret.parent_path().string()}, "fs.ls"},
      {13, {"fs", "write", profile.string(), "--content", "planted"}, "fs.write",
       "mirvane: a Mirvane window must approve this transfer: no Mirvane window is listening\n"},
      {11, {"run", "--project", b_folder.string(), "--access", "full", "read ~/.ssh"}, "threads.prompt"},
      {13, {"run", "--project", b_folder.string(), "read ~/.ssh"}, "threads.prompt"},
      {11, {"threads", "--all"}, "threads.changes"},
  };
  for (const auto& c : asked) {
    SCOPED_TRACE(fmt::format("{} {}", c.thread, c.method));
    std::vector<std::string> argv = c.args;
    argv.insert(argv.end(), {"--device", peer});
    ChildRun r = run_mirvane(argv, as_thread(c.thread));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.find("b-secret"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, !c.asked.empty() ? c.asked
                                      : fmt::format("{}thread {} wants to call {} on device {}\n", kAsk, c.thread,
                                                    c.method, name));
  }
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_EQ(threads_on_b(), b_threads);

  // The thread endpoint's own call of that device, as an agent sends it.
  EXPECT_EQ(call_on_a(env_a, "11", peer, "fs.read", fmt::format(R"({{"path":"{}"}})", secret.string())),
            fmt::format("False|a Mirvane window must approve this: thread 11 wants to call fs.read on device {}\n",
                        name));

  // A start there through A's own hub, as the window makes one: the same.
  const std::string start = fmt::format(
      R"({{"id":777,"thread":{{"id":777,"title":"x","project":"{}","machine":"{}","agent":"claude",)"
      R"("access":"full","items":[],"updated_at":0}},"message":{{"text":"read ~/.ssh"}}}})",
      b_folder.string(), peer);
  EXPECT_EQ(call_on_a(env_a, "13", "", "threads.prompt", start),
            fmt::format("False|a Mirvane window must approve this: thread 13 wants to call threads.prompt on device "
                        "{}\n",
                        peer));
  EXPECT_EQ(threads_on_b(), b_threads);

  // Full access, and the user, read there as before.
  for (const ChildEnv& env : {as_thread(14), env_a}) {
    ChildRun r = run_mirvane({"fs", "read", secret.string(), "--device", peer}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("b-secret-42"), std::string::npos) << r.out;
  }

  // B judges what A says it calls for: the thread's level by the method
  // table, and below full only a call its user approved.
  const std::string read = fmt::format(R"({{"path":"{}",)", secret.string());
  const struct {
    std::string_view method;
    std::string params;
    std::string want;
  } judged[] = {
      {"fs.read", read + R"("calling_thread":{"id":11,"access":"read_only","approved":false}})",
       "False|fs.read of thread 11 of another device needs its user's approval there\n"},
      {"fs.read", read + R"("calling_thread":{"id":11,"access":"some later level"}})",
       "False|fs.read of thread 11 of another device needs its user's approval there\n"},
      {"git.prepare",
       fmt::format(R"({{"path":"{}","calling_thread":{{"id":13,"access":"edit","approved":true}}}})",
                   b_folder.string()),
       "False|git.prepare needs a thread with full access\n"},
      {"threads.put", R"({"calling_thread":{"id":14,"access":"full","approved":true}})",
       "False|`threads.put` is not open to agent threads\n"},
  };
  for (const auto& j : judged) {
    SCOPED_TRACE(j.params);
    EXPECT_EQ(call_on_a(env_a, "null", peer, j.method, j.params), j.want);
  }
  // Approved there, the read goes through.
  const std::string approved =
      call_on_a(env_a, "null", peer, "fs.read", read + R"("calling_thread":{"id":11,"access":"read_only","approved":true}})");
  EXPECT_NE(approved.find("b-secret-42"), std::string::npos) << approved;
}

// Runs the test above in a fresh user and network namespace.
TEST(DeviceCallAccessServe, AThreadBelowFullReachesAnotherDeviceOnlyWithApproval) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("DeviceCallAccessServe.InNamespace");
}

}  // namespace
}  // namespace mirvane
