// A bot's long answers posted one after another into a group chat whose
// threads are saved to the app database after each (the member's turn ends,
// the hub posts the answer and saves), against a bare INSERT of the same
// answer's bytes into a table of its own. Prints "ratio" = post time / insert
// time per answer, and how many bytes the database holds per answer byte.
#include "bench_app_db.h"
#include "ratio_reporter.h"

#include "core/hub/setup/hub_boot.h"
#include "core/hub/bots/hub_member_turns.h"
#include "core/model/bots/bot_records.h"
#include "core/model/db/thread_store.h"
#include "core/model/rt/local_loop.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace mirvane::core;
namespace codec = mirvane::base::codec;

// Compares ending a member's turn in the hub with SQLite storing equally long text. chat_store
// builds a group chat and its member thread, and the hub loaded from that state holds the
// database; each pass adds a question and an answer to the member thread and ends the turn. After
// the loop stored_bytes opens the same database again and adds up what its rows hold. main sets
// the home directory before the benchmarks run and deletes the directories after them.
constexpr int kAnswers = 12;
// 2 << 20 is 2,097,152 bytes; main shifts right by 20 again to print 2 MiB.
constexpr std::size_t kAnswerBytes = std::size_t{2} << 20;

// Fills up to exactly kAnswerBytes after a numbered prefix. The 23-letter cycle is shifted by n,
// so answers differ in their body too: after the prefix, answer 0 runs "abc" and answer 1 "bcd".
std::string answer(int n) {
  std::string out = "Answer " + std::to_string(n) + ": ";
  out.reserve(kAnswerBytes);
  for (std::size_t i = 0; out.size() < kAnswerBytes; ++i) out += static_cast<char>('a' + (i + n) % 23);
  return out;
}

// The ids here have to agree with each other: the chat is thread 1 and lists bot_ada's thread as 2
// under "members", while thread 2 points back with member_of = 1. BM_PostLongAnswers relies on
// thread 2 being the member.
StoredState chat_store() {
  StoredState s;
  Bot b;
  b.id = "bot_ada";
  b.name = "Ada";
  b.agent = "codex";
  s.bots.push_back(b);
  Thread chat;
  chat.id = 1;
  chat.title = "Bench";
  Chat c;
  c.value.set("group", codec::Value("grp_bench"));
  codec::Value bots = codec::Value::array();
  bots.push_back(codec::Value("bot_ada"));
  c.value.set("bots", std::move(bots));
  c.value.set("messages", codec::Value::array());
  codec::Value members = codec::Value::object();
  members.set("bot_ada", codec::Value(uint64_t{2}));
  c.value.set("members", std::move(members));
  c.value.set("seen", codec::Value::object());
  chat.group = std::move(c);
  Thread member;
  member.id = 2;
  member.title = "Ada";
  member.bot = "bot_ada";
  member.member_of = 1;
  s.threads = {std::move(chat), std::move(member)};
  return s;
}

// Counts only the text of meta, queue and item data, so SQLite's own page and index overhead is
// left out. A missing queue or missing item data counts as 0.
std::size_t stored_bytes(const std::filesystem::path& path) {
  AppDb db = bench_db_open(path);
  std::size_t n = 0;
  for (const auto& t : db_read_thread_rows(db)) {
    n += t.meta.size() + t.queue.value_or("").size();
    for (const auto& item : t.items) n += item.data.value_or("").size();
  }
  return n;
}

// Set by BM_PostLongAnswers after its loop and read by main; it stays 0 when a command line filter
// leaves that benchmark out.
double g_bytes_per_answer_byte = 0;

void BM_PostLongAnswers(benchmark::State& state) {
  const auto path = bench_db_path("long-reply");
  StoredState store = chat_store();
  // The database must be put into the state before the state is moved into the hub on the way to
  // the loop.
  store.app_db = bench_db_open(path);
  LocalLoop loop;
  auto hub = load_hub_from(std::move(store), loop.spawner(), [](HubNote) {});
  int n = 0;
  for (auto _ : state) {
    // Building 2 MiB of text one character at a time would otherwise be counted as part of the
    // post.
    state.PauseTiming();
    std::string text = answer(n++);
    state.ResumeTiming();
    hub.update([&](HubActor& h, const HubCtx& c) {
      Thread* t = hub_state_thread(h.state, 2);
      // Taken before the two items are added, so it is the index of the turn's first item. On the
      // first pass it is 0, with the question at 0 and the answer at 1.
      const uint64_t start = t->items.size();
      t->items.push_back(UserMessage::from_text("Write it all out."));
      t->items.push_back(AssistantItem{std::move(text)});
      hub_member_turn_end(h.state, c, 2, start);
    });
  }
  state.SetItemsProcessed(state.iterations());
  // After 12 answers the divisor is 12 * 2,097,152 = 25,165,824. A result near 1 means each answer
  // is stored about once; a full second copy of each would bring it near 2.
  g_bytes_per_answer_byte =
      static_cast<double>(stored_bytes(path)) / static_cast<double>(kAnswerBytes * static_cast<std::size_t>(n));
}
// The fixed count makes both benchmarks store the same 12 answers, so neither database grows
// larger than the other's share of input.
BENCHMARK(BM_PostLongAnswers)->Iterations(kAnswers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InsertAnswerBytes(benchmark::State& state) {
  const auto path = bench_db_path("long-reply-bare");
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, data TEXT NOT NULL);", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t (data) VALUES (?)", -1, &insert, nullptr);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = answer(n++);
    state.ResumeTiming();
    // SQLITE_STATIC keeps SQLite from making its own copy; text outlives the step that reads it,
    // and the next pass binds a new one before stepping again.
    sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    // No transaction is open, so each insert commits by itself.
    if (sqlite3_step(insert) != SQLITE_DONE) std::exit(1);
    // A statement that has been stepped must be reset before a new value can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertAnswerBytes)->Iterations(kAnswers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The process id gives runs at the same time separate homes.
  auto home = std::filesystem::temp_directory_path() / ("mirvane-bench-" + std::to_string(::getpid()));
  ::setenv("MIRVANE_HOME", home.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  std::printf("%d answers of %zu MiB posted into a group chat\n", kAnswers, kAnswerBytes >> 20);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double post = reporter.time_of("BM_PostLongAnswers");
  const double insert = reporter.time_of("BM_InsertAnswerBytes");
  if (post > 0 && insert > 0) std::printf("ratio post a long answer / bare insert: %.1f\n", post / insert);
  std::printf("stored bytes per answer byte: %.2f\n", g_bytes_per_answer_byte);
  benchmark::Shutdown();
  // With an error code, a failed removal doesn't throw and the exit code stays 0.
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  for (const char* name : {"long-reply", "long-reply-bare"})
    std::filesystem::remove_all(bench_db_path(name).parent_path(), ec);
  return 0;
}
