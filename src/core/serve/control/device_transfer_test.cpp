// The copy of `send` and `fetch` once authorized, against a device service
// played by the test: what goes out, what the command answers, and that a
// failed read or call writes nothing here.
#include "core/serve/control/device_transfer.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "core/model/threads/thread_scopes.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// The other device: answers every call with `reply`, keeping what it got.
struct FakeDevice {
  // Guards `calls` and `reply` during a call, since the job runs on the agent runtime rather than
  // on the test's thread. The tests touch both only between finished transfers.
  std::mutex mu;
  std::vector<std::string> calls;  // "device service method params"
  base::Result<codec::Value> reply = codec::Value::object();

  // The lambda keeps a bare `this`, so the FakeDevice must outlive each transfer that uses it. The
  // closure must also last until its coroutine ends, which holds because `device_call_within`
  // copies the function into its job.
  DeviceServiceCall call() {
    return [this](std::string device, std::string service, std::string method,
                  codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      std::lock_guard lock(mu);
      calls.push_back(device + " " + service + " " + method + " " + codec::to_json(params).value());
      co_return reply;
    };
  }
};

// Sets what the copy uses, the id for the call and the name for the message. Reachability is left
// at its defaults, because `device_transfer_copy` does not check it.
Device ssh_box() {
  Device d;
  d.id = "ssh:s1";
  d.name = "Box";
  d.ssh = true;
  return d;
}

TEST(DeviceTransfer, SendWritesTheFileThereAndSaysHowMuch) {
  testing::TempHome home;
  const auto local = home.root() / "notes.bin";
  // 1536 is a multiple of three, so the base64 has no padding: 512 groups of "aaa" give 512 times
  // "YWFh". It is also exactly 1.5 KB for the size text.
  ASSERT_TRUE(base::write_file_atomic(local, std::string(1536, 'a')).ok());
  FakeDevice box;
  box.reply = codec::parse_value(R"({"ok":true})");
  auto cmd = command_send("Box", local, "~/in/notes.bin").value();
  auto r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call()));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r.value(), "Sent " + local.string() + " (1.5 KB) to Box: ~/in/notes.bin");
  ASSERT_EQ(box.calls.size(), 1u);
  std::string base64;  // "aaa" is "YWFh"
  for (int i = 0; i < 512; ++i) base64 += "YWFh";
  // The whole call is compared as text, which pins the device id, the service, the method and the
  // order of the two params as well as the content.
  EXPECT_EQ(box.calls[0],
            "ssh:s1 zorbel fs.write {\"path\":\"~/in/notes.bin\",\"content_base64\":\"" + base64 + "\"}");

  // The device's refusal is the answer; a missing file sends nothing.
  box.reply = base::Error("permission denied");
  r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "permission denied");
  // Forgets the two earlier calls, so that the empty list below proves the missing file stopped
  // the command before the device was asked.
  box.calls.clear();
  auto missing = command_send("Box", home.root() / "none", "x").value();
  r = testing::run_async(device_transfer_copy(ssh_box(), missing, box.call()));
  ASSERT_FALSE(r.ok());
  // Only the prefix is compared, because the rest of the text comes from the failed read itself.
  EXPECT_TRUE(r.error().full().starts_with("cannot read " + (home.root() / "none").string() + ": "))
      << r.error().full();
  EXPECT_TRUE(box.calls.empty());
}

TEST(DeviceTransfer, FetchWritesWhatTheDeviceSentAndNothingElse) {
  testing::TempHome home;
  // Neither "got" nor "deep" exists yet, so this also covers the creation of missing parent
  // directories.
  const auto local = home.root() / "got" / "deep" / "a.txt";
  FakeDevice box;
  box.reply = codec::parse_value(R"({"content_base64":"aGVsbG8=","size":5})");
  auto cmd = command_fetch("Box", "/srv/a.txt", local).value();
  auto r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call()));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r.value(), "Fetched /srv/a.txt from Box (5 B) to " + local.string());
  EXPECT_EQ(base::read_file(local).value(), "hello");
  ASSERT_EQ(box.calls.size(), 1u);
  EXPECT_EQ(box.calls[0], "ssh:s1 zorbel fs.read {\"path\":\"/srv/a.txt\"}");

  // A broken reply or a failed read leaves the local file as it was.
  struct Row {
    const char* name;
    base::Result<codec::Value> reply;
    std::string error;
  };
  // The first two rows fail while the reply is unpacked: one lacks the content member, the other
  // has a single character, which is no complete base64 group. The third fails in the call itself,
  // and its text must arrive unchanged.
  const Row rows[] = {
      {"no content", codec::parse_value(R"({"size":5})"), "the device sent a broken file"},
      {"bad base64", codec::parse_value(R"({"content_base64":"a"})"), "the device sent a broken file"},
      {"refused", base::Error("file is larger than 100 MB"), "file is larger than 100 MB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    box.reply = row.reply;
    r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), row.error);
    // The file still holds "hello" from the successful fetch above, so a partial or emptied write
    // would show here.
    EXPECT_EQ(base::read_file(local).value(), "hello");
  }
}

// A thread's `send` reads, and its `fetch` writes, only what its own file
// operations would: its workspace, never the sign-in keys or Mirvane's own
// files; a refused fetch asks the other device for nothing. The thread is
// known by the scope the hub published for it.
TEST(DeviceTransfer, AThreadsLocalSideKeepsToItsScope) {
  testing::TempHome home;
  testing::ScopedEnv env;
  // Removes the host's own setting and points the temporary directory into the test home, so the
  // paths being judged do not depend on the machine running the test.
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("TMPDIR", (home.root() / "tmp").string());
  std::filesystem::create_directories(home.root() / "tmp");
  const auto u = home.user();
  const auto ws = u / "proj";
  // These files are created first so that a refused `send` is refused for its scope and not
  // because the file is missing.
  for (const auto& [p, text] : {std::pair{u / ".ssh" / "id_ed25519", "key"},
                                 std::pair{home.home() / "cli.json", "{\"token\":\"t\"}"},
                                 std::pair{ws / "notes.txt", "notes"}}) {
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(base::write_file_atomic(p, text).ok());
  }
  auto thread = [&](std::uint64_t id, const char* access) {
    Thread t;
    t.id = id;
    t.title = "t";
    t.agent = "codex";
    t.access = stored_access_level(access);
    t.project = ws;
    return t;
  };
  // Publishes threads 41 and 42 only. Thread 49 in the rows below is left out on purpose: a thread
  // without a published scope must be refused even inside the workspace.
  thread_scopes_publish({thread(41, "edit"), thread(42, "full")}, {});
  FakeDevice box;
  // Each row is one transfer and whether the local side permits it. Full access does not open the
  // key or cli.json to thread 42, while the last row shows that the user may write the very path
  // both threads are refused.
  struct Row {
    const char* name;
    FsCaller who;
    std::string cmd;
    std::filesystem::path local;
    bool allowed;
  } rows[] = {
      {"edit sends its key", FsCaller::of_thread(41), "send", u / ".ssh" / "id_ed25519", false},
      {"edit sends cli.json", FsCaller::of_thread(41), "send", home.home() / "cli.json", false},
      {"full sends its key", FsCaller::of_thread(42), "send", u / ".ssh" / "id_ed25519", false},
      {"full sends cli.json", FsCaller::of_thread(42), "send", home.home() / "cli.json", false},
      {"edit sends its notes", FsCaller::of_thread(41), "send", ws / "notes.txt", true},
      {"unpublished sends its notes", FsCaller::of_thread(49), "send", ws / "notes.txt", false},
      {"edit plants authorized_keys", FsCaller::of_thread(41), "fetch", u / ".ssh" / "authorized_keys", false},
      {"full plants authorized_keys", FsCaller::of_thread(42), "fetch", u / ".ssh" / "authorized_keys", false},
      {"edit writes its profile", FsCaller::of_thread(41), "fetch", u / ".profile", false},
      {"edit writes cli.json", FsCaller::of_thread(41), "fetch", home.home() / "cli.json", false},
      {"unpublished fetches", FsCaller::of_thread(49), "fetch", ws / "got.txt", false},
      {"edit fetches into its workspace", FsCaller::of_thread(41), "fetch", ws / "in" / "got.txt", true},
      {"the user plants authorized_keys", FsCaller::user, "fetch", u / ".ssh" / "authorized_keys", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    box.calls.clear();
    const bool send = row.cmd == "send";
    // The reply is a valid one for either command, so a refusal can only come from the local side.
    // The fetched content is the seven bytes of "planted".
    box.reply = send ? codec::parse_value(R"({"ok":true})")
                     : codec::parse_value(R"({"content_base64":"cGxhbnRlZA==","size":7})");
    // A missing file is recorded as empty text, and the check after a refused fetch maps it the
    // same way, so one comparison covers both absent and existing targets.
    const std::string before = std::filesystem::exists(row.local) ? base::read_file(row.local).value() : "";
    auto cmd = send ? command_send("Box", row.local, "~/x").value()
                    : command_fetch("Box", "~/x", row.local).value();
    auto r = testing::run_async(device_transfer_copy(ssh_box(), cmd, box.call(), row.who));
    EXPECT_EQ(r.ok(), row.allowed) << (r.ok() ? *r : r.error().full());
    // A refusal must come before the remote call in both directions: `send` stops at reading the
    // file, `fetch` at the judgement made ahead of `fs.read`.
    EXPECT_EQ(box.calls.size(), row.allowed ? 1u : 0u);
    if (!send) {
      if (row.allowed) {
        EXPECT_EQ(base::read_file(row.local).value(), "planted");
      } else {
        EXPECT_EQ(std::filesystem::exists(row.local) ? base::read_file(row.local).value() : "", before);
      }
    }
  }
  // The published scopes are shared state outside this test, so they are cleared to keep threads
  // 41 and 42 from being known to later tests.
  thread_scopes_publish({}, {});
}

}  // namespace
}  // namespace mirvane::core
