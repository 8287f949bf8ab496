// The live thread feed between real services: `mirvane serve` children
// with their own homes serve the feed on their sync listener; the feed
// client of this process follows and fetches through a link to that
// listener, and a client written apart (python3-websockets) long-polls it.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/live/feed_client.h"
#include "core/links/live/feed_hash.h"
#include "core/links/live/sync_link.h"
#include "core/links/inbox/hub_queue.h"
#include "core/model/ssh_records/servers.h"
#include "core/model/threads/thread.h"
#include "core/links/zorbel_bridge/client.h"
#include "eventually.h"
#include "platform/process.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace codec = base::codec;
using namespace std::chrono_literals;
using core::HubMessage;
using Env = std::map<std::string, std::optional<std::string>>;

std::string read_text(const fs::path& p) {
  auto r = base::read_file(p);
  return r.ok() ? r.value() : std::string();
}

fs::path fixture(const char* name) {
  return fs::path(MIRVANE_SOURCE_DIR) / "tests" / "fixtures" / "serve" / name;
}

constexpr auto kStartLimit = std::chrono::seconds(240);
// Bounds of one call or one child on a loaded machine; they only bound a
// failure.
constexpr auto kCallLimit = std::chrono::seconds(600);

template <class F>
bool eventually_long(F&& done) {
  return testing::eventually(std::forward<F>(done), kStartLimit);
}

// One service with its own home; killed and reaped at the end.
class Service {
 public:
  explicit Service(const fs::path& root) : root_(root) {
    fs::create_directories(home());
    fs::create_directories(root_ / "user");
  }
  ~Service() { kill(); }

  fs::path home() const { return root_ / "home"; }
  Env env() const {
    return {{"MIRVANE_HOME", home().string()},
            {"HOME", (root_ / "user").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_RUNTIME_DIR", std::nullopt},
            {"MIRVANE_SERVICE_UNIT", std::nullopt},
            {"MIRVANE_ZORBEL_PORT", std::nullopt},
            {"ZORBEL_HOME", std::nullopt},
            {"MIRVANE_DEVICE_LINKS", std::nullopt},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }

  void start(Env extra = {}) {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" serve >\"$SERVE_OUT\" 2>>\"$SERVE_ERR\"",
                  MIRVANE_EXE};
    setup.env = env();
    for (auto& [k, v] : extra) setup.env[k] = v;
    setup.env["SERVE_OUT"] = (root_ / "out").string();
    setup.env["SERVE_ERR"] = (root_ / "err").string();
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    ASSERT_TRUE(child.ok()) << child.error().full();
    pid_ = child->pid;
    // A service under the sanitizers on a loaded machine can take long to
    // start; the limit only bounds a failure.
    ASSERT_TRUE(testing::eventually(
        [&] {
          return read_text(home() / "core.json").find("\"pid\":" + std::to_string(pid_) + ",") !=
                     std::string::npos &&
                 read_text(root_ / "out").find("Mirvane is running") != std::string::npos;
        },
        kStartLimit))
        << err();
  }
  void kill(int sig = SIGKILL) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    (void)platform::wait_child(pid_);
    pid_ = -1;
  }
  std::string err() const { return read_text(root_ / "err"); }

  // One desktop action through the control client written apart.
  std::string act(const std::string& action) {
    platform::ProcessSetup setup;
    setup.argv = {"python3", fixture("control_client.py").string()};
    setup.env = env();
    auto r = platform::run_capture(
        setup, "tok {\"cmd\":\"desktop\",\"method\":\"act\",\"params\":" + action + "}\n",
        kCallLimit);
    return r.ok() ? r->out : r.error().full();
  }
  // Publishes a new thread of this service.
  void add_thread(const core::Thread& t) {
    auto text = codec::to_json(t);
    ASSERT_TRUE(text.ok());
    std::string out = act(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" +
                          *text + "]}}");
    ASSERT_EQ(out.rfind("True|", 0), 0u) << out;
  }
  // A sync listener request from python3-websockets.
  platform::Captured feed_client(std::vector<std::string> args) {
    platform::ProcessSetup setup;
    setup.argv = {"/usr/bin/python3", fixture("feed_client.py").string()};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.env = env();
    auto r = platform::run_capture(setup, {}, kCallLimit);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : platform::Captured{};
  }

 private:
  fs::path root_;
  pid_t pid_ = -1;
};

core::Thread big_thread(std::uint64_t id, int items, std::size_t each) {
  core::Thread t;
  t.id = id;
  t.title = "big";
  t.agent = "codex";
  t.access = core::AccessLevel::full;
  t.updated_at = 1;
  for (int i = 0; i < items; ++i)
    t.items.push_back(core::ChatItem(core::AssistantItem{std::string(each, static_cast<char>('a' + i % 26))}));
  return t;
}

// What the feed client of this process reported, collected across tasks.
struct Reports {
  std::mutex mu;
  std::vector<HubMessage::DeviceThreads> seen;

  void add(HubMessage m) {
    std::lock_guard lock(mu);
    seen.push_back(std::get<HubMessage::DeviceThreads>(std::move(m.body)));
  }
  template <class K>
  std::vector<K> of_kind() {
    std::lock_guard lock(mu);
    std::vector<K> out;
    for (const auto& d : seen)
      if (const auto* k = std::get_if<K>(&d.what)) out.push_back(*k);
    return out;
  }
};

class LiveFeedProcess : public ::testing::Test {
 protected:
  testing::TempDir root;
  // Shared with the tasks, which may outlive the test by one poll.
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
  // Each test names its own device: the link and client of a device live
  // as long as this process.
  std::string device;

  void link_to(const Service& s, std::string name) {
    device = "ssh:" + name;
    core::ssh_servers_put(name, true);
    core::sync_link_start(device, s.home());
    ASSERT_TRUE(eventually_long([&] { return core::agent_bridge_client(device, "mirvane")
                                                     ->link_state()
                                                     .kind == core::LinkState::Kind::Ready; }));
  }
  core::FeedPeer peer() {
    core::FeedPeer p = core::feed_peer_default();
    p.send = [r = reports](HubMessage m) { r->add(std::move(m)); };
    return p;
  }
};

TEST_F(LiveFeedProcess, MirrorsThreadsAndFetchesALargeTranscriptInChunks) {
  Service a(root.path() / "a");
  ASSERT_NO_FATAL_FAILURE(a.start());
  // 1.5 MB in six items: more than five chunks of 262,144 bytes.
  core::Thread big = big_thread(41, 6, 250000);
  ASSERT_NO_FATAL_FAILURE(a.add_thread(big));
  ASSERT_NO_FATAL_FAILURE(link_to(a, "mirror"));

  // The follow task ends once the device is no longer reachable (below).
  static auto* follow_state = new core::RemoteFeedState;
  core::RemoteFeedState& state = *follow_state;
  asio::co_spawn(base::agent_runtime().executor(),
                 core::follow_remote_changes(peer(), state, device), asio::detached);
  // The first poll is a full listing: an item-less update, then the list.
  ASSERT_TRUE(eventually_long([&] {
    return !reports->of_kind<HubMessage::DeviceThreads::ListedThreads>().empty();
  })) << a.err();
  auto listed = reports->of_kind<HubMessage::DeviceThreads::ListedThreads>().front().entries;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, 41u);
  EXPECT_EQ(listed[0].len, 6u);
  EXPECT_EQ(listed[0].content, core::transcript_fingerprint(big.items));
  auto first = reports->of_kind<HubMessage::DeviceThreads::Updated>().front().update;
  EXPECT_EQ(first.from, 6u);
  EXPECT_TRUE(first.items.empty());
  ASSERT_TRUE(first.meta.has_value());
  EXPECT_EQ(first.meta->title, "big");
  {
    std::lock_guard lock(state.mu);
    EXPECT_TRUE(state.data.connected.count(device));
  }

  // The transcript, fetched in chunks and checked.
  core::FetchLimiter limiter(2);
  core::RemoteFeedState fetch_state;
  int calls = 0;
  core::FeedPeer counting = peer();
  auto inner = counting.call;
  counting.call = [&, inner](const std::string& d, std::string m,
                             codec::Value p) -> asio::awaitable<base::Result<codec::Value>> {
    ++calls;
    auto r = co_await inner(d, std::move(m), std::move(p));
    co_return r;
  };
  testing::run_async(core::fetch_thread_chunks(counting, fetch_state, limiter, device, 41),
                     kCallLimit);
  EXPECT_EQ(calls, 6);
  auto updates = reports->of_kind<HubMessage::DeviceThreads::Updated>();
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().update.items, big.items);
  EXPECT_EQ(updates.back().update.len, 6u);

  // A new thread on A reaches the waiting poll.
  ASSERT_NO_FATAL_FAILURE(a.add_thread(big_thread(42, 1, 10)));
  ASSERT_TRUE(eventually_long([&] {
    for (const auto& u : reports->of_kind<HubMessage::DeviceThreads::Updated>())
      if (u.update.id == 42 && u.update.items.size() == 1) return true;
    return false;
  })) << a.err();
  // The follow task ends once the device is out of reach; it must be gone
  // before this process tears down its shared state.
  core::ssh_servers_put("mirror", false);
  a.kill();
  EXPECT_TRUE(eventually_long([&] {
    return !reports->of_kind<HubMessage::DeviceThreads::DeviceChanged>().empty();
  }));
}

TEST_F(LiveFeedProcess, ARestartedServiceGivesANewEpochAndAKilledOneFailsTheFetch) {
  core::agent_bridge_set_timers([] {
    auto t = core::agent_bridge_timers();
    t.link_wait = 1s;  // a request to a service that is down fails soon
    return t;
  }());
  Service a(root.path() / "a");
  ASSERT_NO_FATAL_FAILURE(a.start());
  ASSERT_NO_FATAL_FAILURE(a.add_thread(big_thread(6, 1, 10)));
  ASSERT_NO_FATAL_FAILURE(link_to(a, "restarts"));

  auto changes = [&](std::string epoch, std::uint64_t cursor) -> std::optional<core::Changes> {
    codec::Value p = codec::Value::object();
    p.set("epoch", codec::Value(std::move(epoch)));
    p.set("cursor", codec::Value(cursor));
    auto r = testing::run_async(
        core::device_mirvane_call(device, "threads.changes", std::move(p)), kCallLimit);
    if (!r.ok()) return std::nullopt;
    auto c = codec::from_value<core::Changes>(std::move(*r));
    return c.ok() ? std::optional<core::Changes>(*c) : std::nullopt;
  };
  auto before = changes("", 0);
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(before->reset);

  a.kill();
  ASSERT_NO_FATAL_FAILURE(a.start());
  ASSERT_NO_FATAL_FAILURE(a.add_thread(big_thread(7, 3, 300000)));
  // The store is new: the old cursor means nothing there.
  std::optional<core::Changes> after;
  ASSERT_TRUE(eventually_long([&] {
    after = changes(before->epoch, before->cursor);
    return after.has_value();
  })) << a.err();
  EXPECT_NE(after->epoch, before->epoch);
  EXPECT_TRUE(after->reset);
  bool listed = false;
  for (const auto& l : after->listed) listed = listed || (l.id == 7 && l.len == 3);
  EXPECT_TRUE(listed);

  // Killed after the first chunk: every later attempt fails, and the fetch
  // reports the last error after five attempts.
  core::FeedPeer p = peer();
  auto inner = p.call;
  std::atomic<int> chunks{0};
  p.call = [&, inner](const std::string& d, std::string m,
                      codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
    auto r = co_await inner(d, std::move(m), std::move(params));
    if (++chunks == 1) a.kill();
    co_return r;
  };
  p.sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> { co_return; };
  core::FetchLimiter limiter(2);
  core::RemoteFeedState state;
  testing::run_async(core::fetch_thread_chunks(p, state, limiter, device, 7), kCallLimit);
  auto failed = reports->of_kind<HubMessage::DeviceThreads::FetchFailed>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].id, 7u);
  EXPECT_FALSE(failed[0].error.empty());
  // The first chunk, the call that failed the first attempt, and one call
  // for each of the four attempts after it.
  EXPECT_EQ(chunks.load(), 6);
  EXPECT_TRUE(reports->of_kind<HubMessage::DeviceThreads::Updated>().empty());
}

TEST_F(LiveFeedProcess, AClientWrittenApartLongPollsAndIsRefusedAsABrowser) {
  Service a(root.path() / "a");
  ASSERT_NO_FATAL_FAILURE(a.start());
  ASSERT_NO_FATAL_FAILURE(a.add_thread(big_thread(3, 1, 10)));

  EXPECT_EQ(a.feed_client({"origin"}).out, "refused 403\n");
  EXPECT_EQ(a.feed_client({"token"}).out, "refused 403\n");
  auto unknown = a.feed_client({"call", "threads.lists", "{}"});
  EXPECT_NE(unknown.out.find("unknown method 'threads.lists'"), std::string::npos) << unknown.out;

  auto full = a.feed_client({"call", "threads.changes", "{}"});
  auto reply = codec::parse_value(full.out);
  ASSERT_TRUE(reply.ok()) << full.out << full.err;
  auto c = codec::from_value<core::Changes>(*reply->find("result"));
  ASSERT_TRUE(c.ok()) << full.out;
  ASSERT_TRUE(c->reset);
  const std::string params =
      R"({"epoch":")" + c->epoch + R"(","cursor":)" + std::to_string(c->cursor) + "}";

  // Up to date and nothing changes: held for the whole 20 seconds.
  const auto started = std::chrono::steady_clock::now();
  auto idle = a.feed_client({"call", "threads.changes", params});
  EXPECT_GE(std::chrono::steady_clock::now() - started, 19s);
  auto idle_reply = codec::parse_value(idle.out);
  ASSERT_TRUE(idle_reply.ok()) << idle.out;
  auto idle_c = codec::from_value<core::Changes>(*idle_reply->find("result"));
  ASSERT_TRUE(idle_c.ok());
  EXPECT_FALSE(idle_c->reset);
  EXPECT_EQ(idle_c->cursor, c->cursor);
  EXPECT_TRUE(idle_c->updates.empty());

  // A change wakes a waiting poll.
  std::optional<platform::Captured> woken;
  std::thread poller([&] { woken = a.feed_client({"call", "threads.changes", params}); });
  ASSERT_NO_FATAL_FAILURE(a.add_thread(big_thread(4, 2, 10)));
  poller.join();
  ASSERT_TRUE(woken.has_value());
  auto woken_reply = codec::parse_value(woken->out);
  ASSERT_TRUE(woken_reply.ok()) << woken->out;
  auto woken_c = codec::from_value<core::Changes>(*woken_reply->find("result"));
  ASSERT_TRUE(woken_c.ok());
  ASSERT_EQ(woken_c->updates.size(), 1u);
  EXPECT_EQ(woken_c->updates[0].id, 4u);
  EXPECT_EQ(woken_c->updates[0].items.size(), 2u);
}

std::string sqlite(const fs::path& db, const std::string& sql) {
  platform::ProcessSetup setup;
  setup.argv = {"sqlite3", db.string(), sql};
  auto r = platform::run_capture(setup, {}, kCallLimit);
  return r.ok() ? r->out : r.error().full();
}

TEST(LegacyImportProcess, AnSshServersDataMovesToTheServiceThatNowRunsThere) {
  testing::TempDir root;
  Service a(root.path() / "a");
  Service b(root.path() / "b");
  ASSERT_NO_FATAL_FAILURE(a.start());
  // B keeps a workspace and a thread for the server "a", which it still
  // reaches as a plain SSH server.
  ASSERT_TRUE(base::write_file_atomic(
                  b.home() / "ssh.json",
                  R"({"servers":[{"id":"a","name":"a","host":"127.0.0.1","user":"u","port":22,)"
                  R"("auth":"default","core":false}],"removed":[]})")
                  .ok());
  ASSERT_NO_FATAL_FAILURE(b.start());
  core::Thread t = big_thread(77, 3, 20);
  t.machine = "ssh:a";
  t.machine_name = "a";
  auto thread_json = codec::to_json(t);
  ASSERT_TRUE(thread_json.ok());
  std::string out = b.act(
      R"({"Save":{"prefs":{},"workspaces":{"wa":{"id":"wa","title":"On a","device":"ssh:a",)"
      R"("device_name":"a"}},"threads":{},"new_threads":[)" + *thread_json + "]}}");
  ASSERT_EQ(out.rfind("True|", 0), 0u) << out;
  b.kill(SIGTERM);  // a clean stop writes everything

  // Linked to A, B finds the service there and moves the data.
  ASSERT_NO_FATAL_FAILURE(
      b.start({{"MIRVANE_DEVICE_LINKS", "ssh:a=" + a.home().string()}}));
  ASSERT_TRUE(eventually_long([&] {
    return read_text(b.home() / "ssh.json").find("\"core\": true") != std::string::npos;
  })) << b.err();
  // The move names the server entry it came from.
  const std::string source = "a";
  const fs::path a_db = a.home() / "mirvane.db";
  const std::string markers =
      sqlite(a_db, "SELECT key FROM settings WHERE key LIKE 'ssh_import/%' ORDER BY key");
  EXPECT_EQ(markers, "ssh_import/" + source + "/thread/77\nssh_import/" + source +
                         "/workspace/wa\n");
  const std::string digest = sqlite(
      a_db, "SELECT value FROM settings WHERE key = 'ssh_import/" + source + "/thread/77'");
  EXPECT_EQ(digest.size(), 64u + 3);  // "<64 hex>" and a line feed
  EXPECT_EQ(sqlite(a_db, "SELECT count(*) FROM items WHERE thread_id = 77"), "3\n");

  // The same record again (as A publishes it) is taken without a change.
  auto fetched = a.feed_client({"call", "threads.fetch", R"({"id":77})"});
  auto reply = codec::parse_value(fetched.out);
  ASSERT_TRUE(reply.ok()) << fetched.out;
  auto u = codec::from_value<core::Update>(*reply->find("result"));
  ASSERT_TRUE(u.ok() && u->meta) << fetched.out;
  core::Thread again = *u->meta;
  again.items = u->items;
  auto again_json = codec::to_json(again);
  ASSERT_TRUE(again_json.ok());
  auto repeat = a.feed_client({"call", "ssh.import", R"({"source":")" + source +
                                                          R"(","record":{"thread":)" +
                                                          *again_json + "}}"});
  EXPECT_NE(repeat.out.find("\"result\":true"), std::string::npos) << repeat.out;
  EXPECT_EQ(sqlite(a_db, "SELECT value FROM settings WHERE key = 'ssh_import/" + source +
                             "/thread/77'"),
            digest);
  // B no longer keeps the server's threads.
  EXPECT_TRUE(eventually_long([&] {
    return sqlite(b.home() / "mirvane.db", "SELECT count(*) FROM threads WHERE id = 77") == "0\n";
  }));
}

// B prompts a thread that A runs: the prompt leaves B under its turn id
// and reaches A's queue; while A is away it stays queued on B, and a retry
// after A is back delivers it.
TEST(RemotePromptProcess, APromptForAThreadOfAnotherServiceGoesThereAndWaitsWhileItIsAway) {
  testing::TempDir root;
  Service a(root.path() / "a");
  Service b(root.path() / "b");
  ASSERT_NO_FATAL_FAILURE(a.start());
  // An agent A does not have: A's turn ends at once, with the turn id.
  core::Thread t = big_thread(51, 1, 10);
  t.agent = "not-installed-agent";
  ASSERT_NO_FATAL_FAILURE(a.add_thread(t));
  ASSERT_TRUE(base::write_file_atomic(
                  b.home() / "ssh.json",
                  R"({"servers":[{"id":"a","name":"a","host":"127.0.0.1","user":"u","port":22,)"
                  R"("auth":"default","core":true}],"removed":[]})")
                  .ok());
  ASSERT_NO_FATAL_FAILURE(b.start({{"MIRVANE_DEVICE_LINKS", "ssh:a=" + a.home().string()}}));

  // The turn id of an act's reply ("True|{...,"result":"<turn id>"}").
  auto turn_of = [](const std::string& out) -> std::string {
    if (out.rfind("True|", 0) != 0) return {};
    auto v = codec::parse_value(out.substr(5));
    if (!v.ok() || !v->find("result") || !v->find("result")->is_string()) return {};
    return v->find("result")->as_string();
  };
  auto a_knows = [&](const std::string& turn) {
    auto fetched = a.feed_client({"call", "threads.fetch", R"({"id":51})"});
    return fetched.out.find(turn) != std::string::npos;
  };
  const std::string enqueue = R"({"Enqueue":[51,{"text":"hello from b"}]})";
  // Once B mirrors A's thread it takes the prompt.
  std::string first;
  ASSERT_TRUE(eventually_long([&] {
    first = turn_of(b.act(enqueue));
    return !first.empty();
  })) << b.err();
  ASSERT_TRUE(eventually_long([&] { return a_knows(first); })) << a.err() << b.err();

  // A is away: the prompt cannot leave B and stays there, failed.
  a.kill();
  const std::string second = turn_of(b.act(enqueue));
  ASSERT_FALSE(second.empty());
  ASSERT_TRUE(eventually_long([&] {
    return b.err().find("threads.prompt on another device failed: ") != std::string::npos;
  })) << b.err();
  ASSERT_NO_FATAL_FAILURE(a.start());
  EXPECT_FALSE(a_knows(second));
  // Back again: retried until the link to the new A is up.
  const std::string retry = R"({"RetryPending":[51,")" + second + R"("]})";
  ASSERT_TRUE(eventually_long([&] {
    (void)b.act(retry);
    return testing::eventually([&] { return a_knows(second); }, std::chrono::seconds(10));
  })) << a.err() << b.err();
}

}  // namespace
}  // namespace mirvane
