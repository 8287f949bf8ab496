// A turn's events on the hub's side of the bridge's session stream: the
// `event` envelopes as the agent daemon sends them, read by the codec,
// handed to the session's follower, taken out by the hub's feed task and
// driven one hub step each (drive_turn) into a thread that holds 2,000
// transcript items. The reference is the codec alone reading the same
// envelopes. Prints "ratio" = hub time / codec time, per event.
//
// The hub has no database here: a turn's end republishes the thread list to
// the live feed but writes nothing to disk.
#include "core/hub/setup/hub_boot.h"
#include "core/hub/runs/session_feed.h"
#include "core/model/rt/local_loop.h"
#include "zorbel/protocol/agent_event.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace mirvane::core;
namespace codec = mirvane::base::codec;

constexpr std::uint64_t kThread = 7;
constexpr std::size_t kItems = 2000;
constexpr int kEvents = 2000;
const char* const kSession = "sess-bench";

// One turn as a Claude or Codex session reports it: text and reasoning
// deltas, tool calls with their results, heartbeats, then the end and the
// return to idle.
std::vector<std::string> turn_envelopes() {
  std::vector<std::string> out;
  std::uint64_t seq = 100;
  auto add = [&](const std::string& event) {
    out.push_back(R"({"session_id":")" + std::string(kSession) + R"(","seq":)" + std::to_string(++seq) +
                  R"(,"ts":1790000000000,"event":)" + event + "}");
  };
  add(R"({"kind":"status","status":"running"})");
  add(R"({"kind":"turn_started","turn_id":"turn-bench"})");
  for (int i = 0; static_cast<int>(out.size()) < kEvents - 3; ++i) {
    switch (i % 10) {
      case 0:
        add(R"({"kind":"reasoning","text":"Looking at the failing test first. "})");
        break;
      case 4:
        add(R"({"kind":"tool_start","call_id":"call-)" + std::to_string(i) +
            R"(","name":"Bash","input":{"command":"cargo test -p core -- --nocapture","timeout":120000}})");
        break;
      case 5:
        add(R"({"kind":"tool_end","call_id":"call-)" + std::to_string(i) +
            R"(","ok":true,"output":"running 12 tests\ntest a ... ok\ntest b ... ok\ntest result: ok. 12 passed"})");
        break;
      case 8:
        add(R"({"kind":"heartbeat","turn_id":"turn-bench","elapsed_ms":42000,"idle_ms":1200,"stalled":false})");
        break;
      default:
        add(R"({"kind":"text_delta","text":"The fix moves the check before the write, so a failed )"
            R"(read can no longer leave a half-written file behind. "})");
    }
  }
  add(R"({"kind":"turn_ended","turn_id":"turn-bench","outcome":"completed",)"
      R"("usage":{"input_tokens":12000,"output_tokens":800},"timing":{"total_ms":42000}})");
  add(R"({"kind":"status","status":"idle"})");
  return out;
}

// The thread's earlier turns: 2,000 items of user prompts, answers and tools.
std::vector<ChatItem> history() {
  std::vector<ChatItem> items;
  items.reserve(kItems);
  for (std::size_t i = 0; items.size() < kItems; ++i) {
    switch (i % 4) {
      case 0:
        items.emplace_back(UserMessage::from_text("Please look at test " + std::to_string(i)));
        break;
      case 1: {
        ToolItem t;
        t.id = "old-" + std::to_string(i);
        t.title = "Bash";
        t.status = ToolStatus::Done;
        t.output = "ok";
        items.emplace_back(std::move(t));
        break;
      }
      case 2:
        items.emplace_back(AssistantItem{std::string(400, 'a')});
        break;
      default:
        items.emplace_back(TurnEnd{});
    }
  }
  return items;
}

void BM_HubDrivesSessionEvents(benchmark::State& state) {
  const auto texts = turn_envelopes();
  const auto earlier = history();
  LocalLoop loop;
  auto hub = load_hub_from(StoredState{}, loop.spawner(), [](HubNote) {});
  std::uint64_t ended_turns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh session feed on a thread that holds only its history.
    SessionFeed feed;
    hub.update([&](HubActor& h, const HubCtx& c) {
      h.state.store.threads.clear();
      Thread t;
      t.id = kThread;
      t.title = "bench";
      t.agent = "claude";
      t.access = AccessLevel::full;
      t.items = earlier;
      h.state.store.threads.push_back(std::move(t));
      for (auto& [id, run] : h.state.runs) run.ended.reset();
      hub_run(h.state, kThread).session = ThreadSession{kSession, "claude", {"steer"}, {}, feed.start(c, kThread)};
    });
    auto follower = feed.follower();
    state.ResumeTiming();
    for (const auto& text : texts) {
      auto env = codec::from_json<zorbel::EventEnvelope>(text);
      if (!env.ok() || !follower(env.value())) {
        state.SkipWithError("an envelope did not reach the feed");
        return;
      }
    }
    while (!hub.read([](const HubActor& h) {
      auto* e = hub_run_get(h.state, kThread, &ThreadRun::ended);
      return e && !h.state.running.count(kThread);
    }))
      loop.run_for(std::chrono::microseconds(200));
    state.PauseTiming();
    ended_turns += hub.read([](const HubActor& h) { return hub_run_find(h.state, kThread)->ended.value().size(); });
    hub.update([](HubActor& h, const HubCtx&) {
      for (auto& [id, run] : h.state.runs) run.session.reset();
    });
    loop.run_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(ended_turns);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  state.counters["items_after"] = static_cast<double>(
      hub.read([](const HubActor& h) { return h.state.store.threads.front().items.size(); }));
}
BENCHMARK(BM_HubDrivesSessionEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodecReadsEnvelopes(benchmark::State& state) {
  const auto texts = turn_envelopes();
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto env = codec::from_json<zorbel::EventEnvelope>(text);
      if (!env.ok()) {
        state.SkipWithError("an envelope did not read");
        return;
      }
      benchmark::DoNotOptimize(env.value().seq);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_CodecReadsEnvelopes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/mirvane-bench-turn-XXXXXX";
  const char* home = ::mkdtemp(tmpl);
  if (!home) return 1;
  ::setenv("MIRVANE_HOME", home, 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double hub = reporter.time_of("BM_HubDrivesSessionEvents");
  const double codec_only = reporter.time_of("BM_CodecReadsEnvelopes");
  if (hub > 0 && codec_only > 0)
    std::printf("ratio drive_turn into a %zu-item thread / codec alone: %.2f (%.0f events/s through the hub)\n",
                kItems, hub / codec_only, kEvents / (hub / 1000.0));
  benchmark::Shutdown();
  std::fflush(stdout);
  std::_Exit(0);
}
