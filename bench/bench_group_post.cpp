// Posting one user message into a group chat that already holds 5,000
// messages (the hub records it, routes it and queues the answering bots'
// prompts), against appending the same message to a plain list of 5,000
// messages. Prints "ratio" = post time / append time, per message; each
// also reports its slowest post but one in a hundred and the resident memory.
#include "core/model/bots/bot_records.h"
#include "core/model/threads/group_message.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/bots/hub_group_send.h"
#include "core/hub/setup/hub_boot.h"
#include "core/model/rt/local_loop.h"

#include "percentile.h"
#include "ratio_reporter.h"
#include "resident_memory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace mirvane::core;
namespace codec = mirvane::base::codec;

constexpr int kHistory = 5000;
constexpr int kPosts = 2000;

// Odd messages come from a bot and even ones keep the default sender: 1 is from bot_b1, 3 from
// bot_b0, 5 from bot_b2. These ids must be among those group_store() creates. Each message is
// stamped one later than the one before.
GroupMessage history_message(int i) {
  GroupMessage m;
  m.text = "message number " + std::to_string(i) + " of the conversation so far";
  if (i % 2) m.from = "bot_b" + std::to_string(i % 3);
  m.at = 1790000000 + static_cast<uint64_t>(i);
  return m;
}

StoredState group_store() {
  StoredState s;
  Group g;
  g.id = "grp_bench";
  g.name = "Bench";
  for (int i = 0; i < 3; ++i) {
    Bot b;
    b.id = "bot_b" + std::to_string(i);
    b.name = "B" + std::to_string(i);
    b.avatar = "a";
    b.agent = "codex";
    b.access = AccessLevel::edit;
    s.bots.push_back(b);
    g.bots.push_back(b.id);
  }
  // The lead is bot_b0; the loop above has to run first, since g.bots is empty until then.
  g.lead_bot = g.bots[0];
  s.groups.push_back(g);
  Thread chat;
  // BM_PostIntoGroupChat posts to this id by its literal value, so the two must change together.
  chat.id = 1;
  chat.title = "Bench";
  Chat c;
  c.value.set("group", codec::Value(g.id));
  codec::Value bots = codec::Value::array();
  for (const auto& b : g.bots) bots.push_back(codec::Value(b));
  c.value.set("bots", std::move(bots));
  codec::Value messages = codec::Value::array();
  for (int i = 0; i < kHistory; ++i) messages.push_back(record_value(history_message(i)));
  c.value.set("messages", std::move(messages));
  c.value.set("members", codec::Value::object());
  codec::Value seen = codec::Value::object();
  // Each bot's value is 5,000, the length of the messages array above. Both come from kHistory, so
  // changing the constant keeps them in step.
  for (const auto& b : g.bots) seen.set(b, codec::Value(uint64_t{kHistory}));
  c.value.set("seen", std::move(seen));
  chat.group = std::move(c);
  s.threads.push_back(std::move(chat));
  return s;
}

// The slowest post but one in a hundred, and the process's resident memory.
void report_posts(benchmark::State& state, std::vector<double> posts) {
  state.counters["post_p99_ms"] = percentile(std::move(posts), 99);
  state.counters["rss_kib"] = static_cast<double>(resident_kib());
}

void BM_PostIntoGroupChat(benchmark::State& state) {
  // Declared before the hub so that it is destroyed after it: the hub is given this loop's
  // spawner.
  LocalLoop loop;
  auto hub = load_hub_from(group_store(), loop.spawner(), [](HubNote) {});
  int i = 0;
  std::vector<double> posts;
  for (auto _ : state) {
    // The library reports an average over the run, so a percentile needs a clock around each post.
    // The sample is taken before push_back stores it, which keeps the growth of posts out of the
    // samples, though not out of the library's own time.
    const auto start = std::chrono::steady_clock::now();
    auto turns = hub.update([&](HubActor& h, const HubCtx& c) {
      return hub_send_to_group(h.state, c, 1, UserMessage::from_text("question " + std::to_string(i++)));
    });
    posts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(turns);
  }
  state.SetItemsProcessed(state.iterations());
  report_posts(state, posts);
}
// A fixed count makes both benchmarks do the same 2,000 posts on top of 5,000 messages. Left to
// the library, the count would follow speed, and the quick append would run against a far longer
// list than the hub.
BENCHMARK(BM_PostIntoGroupChat)->Iterations(kPosts)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AppendToMessageList(benchmark::State& state) {
  std::vector<GroupMessage> list;
  for (int i = 0; i < kHistory; ++i) list.push_back(history_message(i));
  int i = 0;
  std::vector<double> posts;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    GroupMessage m;
    m.text = "question " + std::to_string(i++);
    m.at = 1790000000;
    list.push_back(std::move(m));
    // m was moved from, so the element in the list is what has to be kept from being optimised
    // away.
    benchmark::DoNotOptimize(list.back());
    posts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  report_posts(state, posts);
}
BENCHMARK(BM_AppendToMessageList)->Iterations(kPosts)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps two runs at the same time in separate folders. The variable is set before
  // a benchmark loads the hub.
  auto home = std::filesystem::temp_directory_path() / ("mirvane-bench-" + std::to_string(::getpid()));
  ::setenv("MIRVANE_HOME", home.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  std::printf("group chat of %d messages, %d posts\n", kHistory, kPosts);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double post = reporter.time_of("BM_PostIntoGroupChat");
  const double append = reporter.time_of("BM_AppendToMessageList");
  if (post > 0 && append > 0) std::printf("ratio post into group chat / list append: %.1f\n", post / append);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
