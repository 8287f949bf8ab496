// Device usage snapshots: the provider list, the `usage.snapshot` method's
// parameters and reply, and the fallback for a device that does not answer.
#include "core/links/usage/usage_snapshot.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "core/links/usage/usage_files_testing.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::run_async;

// Whole seconds, rounded down. Tests take it before a call and expect collected_at to be no
// smaller, which holds even when both fall in the same second.
int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each time becomes one turn end with 10 input and 2 output tokens. The cache counts are left
// alone, so an event made from a turn reads 10, 0, 0, 2.
Thread thread_with_turns(uint64_t id, std::vector<int64_t> times) {
  Thread t;
  t.id = id;
  t.agent = "claude";
  t.model = "opus";
  for (int64_t at : times) {
    TurnEnd end;
    end.at = static_cast<uint64_t>(at);
    end.usage = zorbel::TurnUsage{};
    end.usage->input = 10;
    end.usage->output = 2;
    t.items.emplace_back(end);
  }
  return t;
}

// Gives each test its own home and a fixed environment. With CODEX_HOME unset, the session files
// that tests write under .codex in the temporary home are the ones a call reads. Members are
// destroyed in reverse order, so env_ goes before the directory its ZORBEL_HOME value points into.
class UsageSnapshots : public ::testing::Test {
 protected:
  UsageSnapshots() {
    env_.set("ZORBEL_HOME", (home_.root() / "zorbel").string());
    env_.set("CODEX_HOME", std::nullopt);
    env_.set("CLAUDE_CONFIG_DIR", std::nullopt);
    env_.set("ZARI_HOME", std::nullopt);
    env_.set("PATH", std::string("/usr/bin:/bin"));  // python3, sleep; no agy or zari
  }
  testing::TempHome home_;
  testing::ScopedEnv env_;
};

TEST_F(UsageSnapshots, ProviderListIsLowerCaseBaseAgentsInFirstOrder) {
  // Six names shrink to three: "Codex" and "codex-profile-work" both come down to "codex", and the
  // later "claude" repeats "Claude". A name keeps the place of its first appearance, so claude
  // stays ahead of kimi.
  EXPECT_EQ(usage_provider_list({"codex", "Codex", "codex-profile-work", "Claude", "kimi", "claude"}),
            (std::vector<std::string>{"codex", "claude", "kimi"}));
  EXPECT_TRUE(usage_provider_list({}).empty());
}

TEST_F(UsageSnapshots, MethodReadsItsParametersLeniently) {
  struct Case {
    std::string params;
    std::vector<std::string> agents;
  };
  // A wrong type empties the agent list instead of failing the call. One number among the names
  // discards the whole list, so "codex" in the second case yields no limits either. The last case
  // keeps first order while merging "KIMI" and the profile name into entries already there.
  const Case cases[] = {
      {R"({"enabled_agents":"codex","force":"true"})", {}},
      {R"({"enabled_agents":["codex",1],"force":true})", {}},
      {R"(null)", {}},
      {R"({"enabled_agents":["kimi","Codex","codex-profile-x","KIMI"]})", {"kimi", "codex"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const int64_t before = unix_now();
    auto reply = run_async(usage_snapshot_method(codec::parse(c.params).value(), {}));
    ASSERT_TRUE(reply.ok()) << reply.error().full();
    EXPECT_FALSE(reply->find("device_id"));
    auto snap = DeviceUsageSnapshot::from_json_value(*reply);
    ASSERT_TRUE(snap.ok()) << snap.error().full();
    EXPECT_FALSE(snap->device_name.empty());
    EXPECT_GE(snap->collected_at, before);
    std::vector<std::string> agents;
    for (const auto& l : snap->limits) agents.push_back(l.agent);
    EXPECT_EQ(agents, c.agents);
    for (const auto& l : snap->limits) {
      // Only the last case gets here with entries. Its list holds kimi and codex, so the other
      // branch is codex, which finds no sign-in in the fresh home.
      if (l.agent == "kimi") {
        EXPECT_EQ(l.status, LimitStatus::unsupported());
      } else {
        EXPECT_EQ(l.status, LimitStatus::unavailable("Sign in to Codex with ChatGPT to view live limits"));
      }
    }
  }
}

// File times count on their own clock, so the system time is converted first. The cast rounds to
// the system clock's tick; where that is coarser than a nanosecond, a step of 1 ns would vanish.
void set_time(const fs::path& p, std::chrono::nanoseconds at) {
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
                             std::chrono::duration_cast<std::chrono::system_clock::duration>(at))));
}

// A `usage.snapshot` reply as a value, or read back from the text route's
// JSON; an error as its text.
base::Result<DeviceUsageSnapshot> snapshot_of(codec::Value params, bool text,
                                              size_t max_bytes = kUsageSnapshotMaxBytes) {
  // The value route takes no size bound, so max_bytes matters only when text is true.
  if (!text) {
    auto reply = run_async(usage_snapshot_method(std::move(params), {}));
    if (!reply.ok()) return std::move(reply).error();
    return DeviceUsageSnapshot::from_json_value(std::move(*reply));
  }
  auto reply = run_async(usage_snapshot_method_json(std::move(params), {}, max_bytes));
  if (!reply.ok()) return std::move(reply).error();
  auto v = codec::parse_value(*reply);
  if (!v.ok()) return std::move(v).error();
  // The text is what the value's compact writer makes of it.
  auto again = codec::to_json(*v);
  // Parsing and rewriting must give back the same bytes, which catches stray spaces or a different
  // number form that a comparison of parsed values would let through.
  if (!again.ok() || *again != *reply) return base::Error(std::string("not the compact JSON of its value"));
  return DeviceUsageSnapshot::from_json_value(std::move(*v));
}

// The uncached input of each event of a `usage.snapshot` call, folded or
// not, by either route.
std::vector<uint64_t> snapshot_inputs(bool fold, bool text = false) {
  codec::Value params = codec::Value::object();
  params.set("fold", codec::Value(fold));
  auto snap = snapshot_of(std::move(params), text);
  std::vector<uint64_t> out;
  if (snap.ok())
    for (const auto& e : snap->events) out.push_back(e.uncached_input);
  return out;
}

// A call on files a tool has changed since the last call counts the new
// contents, however the change kept the file's size and second.
TEST_F(UsageSnapshots, ACallAfterASessionFileChangedCountsItsNewContents) {
  using std::chrono::nanoseconds;
  const int64_t now = unix_now();
  // The 1000 ns fraction leaves room to add a single nanosecond later without leaving the same
  // second.
  const nanoseconds written = std::chrono::seconds(now - 10) + nanoseconds(1000);
  const int64_t t1 = now - 7200, t2 = now - 3600;  // two quarter hours: folding keeps both
  struct Case {
    const char* what;
    std::string next;  // the file's new text
    enum { Append, Rewrite, Replace } how;
    std::vector<uint64_t> inputs;
  };
  // Each line carries a running total, and an event's input is the step from the line before:
  // totals 10, 30, 60 give 10, 20, 30. The rewritten total of 40 gives 10, 30, and the
  // replacement's 50 gives 10, 40. Totals keep two digits so that the new text is as long as the
  // old.
  const Case cases[] = {
      {"a line appended", codex_total_line(now - 60, 60), Case::Append, {10, 20, 30}},
      {"rewritten to the same size and touched within the same second", codex_total_line(t1, 10) + codex_total_line(t2, 40),
       Case::Rewrite, {10, 30}},
      {"replaced by another file of the same size and time", codex_total_line(t1, 10) + codex_total_line(t2, 50),
       Case::Replace, {10, 40}},
  };
  const fs::path sessions = home_.user() / ".codex" / "sessions";
  fs::create_directories(sessions);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sessions);
    fs::create_directories(sessions);
    // A new name for each case keeps anything remembered about the previous case's file from
    // answering for this one.
    const fs::path file = sessions / fmt::format("rollout-{}.jsonl", n++);
    std::ofstream(file, std::ios::binary) << codex_total_line(t1, 10) + codex_total_line(t2, 30);
    set_time(file, written);
    // All four combinations run before the change, so whatever each route keeps between calls
    // already holds the old contents when the file changes.
    for (bool fold : {false, true})
      for (bool text : {false, true}) ASSERT_EQ(snapshot_inputs(fold, text), (std::vector<uint64_t>{10, 20}));
    if (c.how == Case::Append) {
      // The old time is put back after the append, so the size differs while the modification time
      // does not.
      std::ofstream(file, std::ios::binary | std::ios::app) << c.next;
      set_time(file, written);
    } else if (c.how == Case::Rewrite) {
      // Opening for output truncates the same file in place. Its size ends up unchanged and its
      // time moves by 1 ns, so a comparison in whole seconds would miss the change.
      std::ofstream(file, std::ios::binary) << c.next;
      set_time(file, written + nanoseconds(1));
    } else {
      // The replacement is written beside the old file and renamed over it. Size and modification
      // time both match, and what differs is the identity of the file, since the two existed side
      // by side.
      const fs::path next = sessions / "next.tmp";
      std::ofstream(next, std::ios::binary) << c.next;
      set_time(next, written);
      fs::rename(next, file);
    }
    for (bool fold : {false, true}) {
      for (bool text : {false, true}) {
        SCOPED_TRACE(fmt::format("fold {} text {}", fold, text));
        EXPECT_EQ(snapshot_inputs(fold, text), c.inputs);
      }
    }
  }
}

// The text route answers what the value route does, its events written
// once per unchanged history; past its bound the events are folded, and
// past that it says why.
TEST_F(UsageSnapshots, TheTextReplyIsTheValueReplyWritten) {
  const int64_t now = unix_now();
  const fs::path sessions = home_.user() / ".codex" / "sessions";
  fs::create_directories(sessions);
  std::string lines;
  // Totals rise by 10 a minute, so there are 40 events of 10 tokens each, 400 in all. They span 39
  // minutes, so many share a quarter hour and can be folded together.
  for (int i = 0; i < 40; ++i) lines += codex_total_line(now - 7200 + i * 60, 10 * (i + 1));
  std::ofstream(sessions / "rollout-1.jsonl", std::ios::binary) << lines;
  for (bool fold : {false, true}) {
    SCOPED_TRACE(fold);
    codec::Value params = codec::Value::object();
    params.set("fold", codec::Value(fold));
    auto value = snapshot_of(params, false);
    ASSERT_TRUE(value.ok()) << value.error().full();
    // The second call runs on unchanged files, so it covers the reply made from text that was
    // already written.
    for (int call = 0; call < 2; ++call) {
      auto text = snapshot_of(params, true);
      ASSERT_TRUE(text.ok()) << text.error().full();
      // The two calls may fall in different seconds, so the time is copied over before the whole
      // snapshots are compared.
      text->collected_at = value->collected_at;
      EXPECT_EQ(*text, *value);
    }
  }
  codec::Value params = codec::Value::object();
  auto whole = snapshot_of(params, true);
  // The parameters do not ask for folding; the 4000-byte bound alone forces it. The equal sums
  // below show that folding merges events without losing tokens.
  auto folded = snapshot_of(params, true, 4000);
  ASSERT_TRUE(whole.ok() && folded.ok());
  EXPECT_EQ(whole->events.size(), 40u);
  EXPECT_LT(folded->events.size(), whole->events.size());
  uint64_t sum_whole = 0, sum_folded = 0;
  for (const auto& e : whole->events) sum_whole += e.uncached_input;
  for (const auto& e : folded->events) sum_folded += e.uncached_input;
  EXPECT_EQ(sum_folded, sum_whole);
  // Even the folded events cannot fit in 100 bytes, so the call ends in an error instead of a
  // shortened reply.
  auto refused = snapshot_of(params, true, 100);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "the usage snapshot is too large to send");
}

TEST_F(UsageSnapshots, ADeviceThatCannotAnswerIsShownFromItsThreads) {
  const int64_t now = unix_now();
  // One turn lies 100 seconds back and the other 100 seconds beyond the look-back limit, so
  // exactly one should survive.
  OtherDeviceUsage box{"relay:nowhere-device", "Box", {"claude"},
                       {thread_with_turns(7, {now - 100, now - kUsageLookBack - 100})}};
  auto start = std::chrono::steady_clock::now();
  auto snap = run_async(fetch_device_usage(box, false, std::chrono::seconds(3)));
  // The call is given 3 seconds to wait. The far looser bound here tolerates a slow machine and
  // still fails if the call hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(snap.device_id, "relay:nowhere-device");
  EXPECT_EQ(snap.device_name, "Box");
  EXPECT_TRUE(snap.limits.empty());
  ASSERT_EQ(snap.events.size(), 1u);  // the turn older than 91 days is left out
  // The session id is built from the thread's number, 7, and the agent and model come from the
  // thread itself.
  EXPECT_EQ(snap.events[0], (UsageEvent{now - 100, "claude", "opus", "thread-7", 10, 0, 0, 2}));
  EXPECT_GE(snap.collected_at, now);

  // This device comes first and the others follow in the order given. The agent list applies to
  // this device, and a device with no threads still gets a snapshot, with no events.
  auto all = run_async(collect_usage_snapshots({"kimi"}, {}, {box, OtherDeviceUsage{"relay:other", "Other", {}, {}}}, false));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_FALSE(all[0].device_id);
  EXPECT_EQ(all[0].limits, (std::vector<ProviderLimits>{{"kimi", {}, LimitStatus::unsupported()}}));
  EXPECT_EQ(all[1].device_name, "Box");
  EXPECT_EQ(all[2].device_id, "relay:other");
  EXPECT_TRUE(all[2].events.empty());

  // With nothing to ask and no other devices, the result still holds this device's own entry.
  auto alone = run_async(collect_usage_snapshots({}, {}, {}, false));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(alone[0].device_id);
  EXPECT_TRUE(alone[0].limits.empty());
}

}  // namespace
}  // namespace mirvane::core
