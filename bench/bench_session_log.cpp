// Appending agent events to a session's event log while 8 subscribers
// follow the daemon's broadcast, against handing the same envelopes through
// a bare bounded channel to one reader. Prints "ratio" = session log time /
// bare channel time, then the memory a session log holds at history_limit
// with images.
#include "ratio_reporter.h"

#include "zorbel/session/event_log.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"
#include "zorbel/session/sweep.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using zorbel::AgentEvent;
constexpr int kEvents = 20000;
constexpr int kSubscribers = 8;

// Four kinds of event take turns, 5,000 of each, and both benchmarks send this same list.
std::vector<AgentEvent> workload() {
  std::vector<AgentEvent> out;
  out.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    switch (i % 4) {
      case 0: out.push_back(AgentEvent::TextDelta{"some streamed answer text ", std::nullopt}); break;
      case 1: out.push_back(AgentEvent::Reasoning{"thinking about it"}); break;
      case 2: out.push_back(AgentEvent::ToolStart{"c" + std::to_string(i), "Bash", mirvane::base::codec::Value()}); break;
      default: out.push_back(AgentEvent::ToolEnd{"c" + std::to_string(i), true, "output line\n", {}}); break;
    }
  }
  return out;
}

// The process id keeps two runs at once apart, while each call within one run gives the same
// folder, created if it is missing.
std::filesystem::path temp_home() {
  auto p = std::filesystem::temp_directory_path() / ("bench-session-log-" + std::to_string(::getpid()));
  std::filesystem::create_directories(p);
  return p;
}

void BM_SessionLogWith8Subscribers(benchmark::State& st) {
  auto events = workload();
  auto state = zorbel::session_state_load(zorbel::Config{}, temp_home());
  zorbel::SessionMeta m;
  m.id = "bench";
  m.agent = "none";
  auto handle = zorbel::session_register(state, m);
  for (auto _ : st) {
    // All receivers subscribe before the first append, so none of them starts late and waits for
    // events it can't get.
    std::vector<mirvane::base::Broadcast<zorbel::EventEnvelope>::Receiver> subs;
    for (int s = 0; s < kSubscribers; ++s) subs.push_back(state->events.subscribe());
    std::vector<std::thread> readers;
    std::atomic<uint64_t> got{0};
    for (int s = 0; s < kSubscribers; ++s) {
      // `s` is captured by value because the loop changes it while the threads start; the rest is
      // shared by reference and outlives them through the join below.
      readers.emplace_back([&, s] {
        auto& rx = subs[static_cast<size_t>(s)];
        uint64_t n = 0;
        // A reader is done when events received and events missed add up to 20,000, for example
        // 19,000 read and 1,000 reported as missed. Counting received ones alone would leave a
        // reader that fell behind looping forever.
        while (n < static_cast<uint64_t>(kEvents)) {
          // An empty result after 100 ms just means trying again.
          auto item = rx.recv(std::chrono::milliseconds(100));
          if (!item) continue;
          n += item->index() == 0 ? 1 : std::get<1>(*item).missed;
        }
        got += n;
      });
    }
    for (const auto& e : events) zorbel::session_event_append(*state, *handle, e);
    // The iteration lasts until the slowest of the 8 readers has caught up, not just until the
    // last append.
    for (auto& t : readers) t.join();
    benchmark::DoNotOptimize(got.load());
  }
  // Waits for the stop to finish while `state` is still held here.
  boost::asio::co_spawn(state->executor, zorbel::sessions_stop_all(state), boost::asio::use_future).get();
  st.SetItemsProcessed(st.iterations() * kEvents);
}
BENCHMARK(BM_SessionLogWith8Subscribers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same envelopes through a mutex-and-condition bounded queue of the
// broadcast's capacity, to one reader.
void BM_BareBoundedChannel(benchmark::State& st) {
  auto events = workload();
  for (auto _ : st) {
    // The queue and its lock are new in each iteration, and the reader is joined before they go
    // out of scope.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<zorbel::EventEnvelope> q;
    std::thread reader([&] {
      for (int n = 0; n < kEvents; ++n) {
        std::unique_lock lock(mu);
        // One condition variable serves both sides: the reader waits for an entry, the writer for
        // room. Each must notify after its change, or the other could sleep on with its condition
        // already met.
        cv.wait(lock, [&] { return !q.empty(); });
        auto env = std::move(q.front());
        q.pop_front();
        cv.notify_all();
        benchmark::DoNotOptimize(env);
      }
    });
    uint64_t seq = 0;
    for (const auto& e : events) {
      // Built before the lock is taken, so the reader isn't held up by the copy of the event. `e`
      // is copied, not moved, because the next iteration sends the list again.
      zorbel::EventEnvelope env{"bench", ++seq, zorbel::unix_time_ms(), e};
      std::unique_lock lock(mu);
      // A full queue makes the writer wait, so this channel delivers every event and the reader
      // can count to exactly 20,000.
      cv.wait(lock, [&] { return q.size() < zorbel::kEventBroadcastCapacity; });
      q.push_back(std::move(env));
      cv.notify_all();
    }
    reader.join();
  }
  st.SetItemsProcessed(st.iterations() * kEvents);
}
BENCHMARK(BM_BareBoundedChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap bytes a session log holds at history_limit (2000 entries) when the
// agent returned many images: 16 keep their data, the rest are omitted.
void print_log_memory() {
  auto state = zorbel::session_state_load(zorbel::Config{}, temp_home());
  zorbel::SessionMeta m;
  m.id = "mem";
  m.agent = "none";
  auto handle = zorbel::session_register(state, m);
  const std::string image(200 * 1024, 'A');  // a 150 KiB image as base64
  // Measured after the session and the image string exist, so the difference starts from there and
  // shows what the appends add.
  const size_t before = mallinfo2().uordblks;
  // 4,000 appends are twice the limit, so the log has long been full when it is measured. Half of
  // them carry an image of 200 KiB, far more than the 16 that keep their data.
  for (int i = 0; i < 4000; ++i) {
    if (i % 2 == 0)
      zorbel::session_event_append(*state, *handle, AgentEvent::ToolEnd{"c", true, std::string(512, 'o'), {zorbel::ToolImage{"image/png", image, false}}});
    else
      zorbel::session_event_append(*state, *handle, AgentEvent::Reasoning{std::string(256, 'r')});
  }
  const size_t after = mallinfo2().uordblks;
  size_t entries;
  {
    // The entry list is read under its own mutex, which is released again before printing.
    std::lock_guard lock(handle->events_mu);
    entries = handle->events.size();
  }
  std::printf("session log at history_limit: %zu entries, %.1f MiB heap (16 images of %zu KiB keep data)\n",
              entries, static_cast<double>(after - before) / (1 << 20), image.size() / 1024);
  boost::asio::co_spawn(state->executor, zorbel::sessions_stop_all(state), boost::asio::use_future).get();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double log = reporter.time_of("BM_SessionLogWith8Subscribers");
  const double bare = reporter.time_of("BM_BareBoundedChannel");
  if (log > 0 && bare > 0) std::printf("ratio session log with 8 subscribers / bare bounded channel: %.3f\n", log / bare);
  print_log_memory();
  // Comes after print_log_memory, which opens a session state in this same folder.
  std::filesystem::remove_all(temp_home());
  benchmark::Shutdown();
  return 0;
}
