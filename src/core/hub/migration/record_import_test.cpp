/*
 * Checks both ends of a move: what the receiver takes, refuses and remembers, and what the sender
 * collects and sends. The plain import tests call `import_record` on a store with a database of
 * its own. The hub tests load a hub on a `LocalLoop`, reach its state through `update` and `read`,
 * and uninstall the sync hub at their end. On the sending side a `LegacyCall` notes what it is
 * asked and answers without a server.
 */
#include "core/hub/migration/record_import.h"

#include "base/net/asio_names.h"
#include "core/model/db/db_test_support.h"
#include "core/model/db/settings.h"
#include "core/model/db/thread_db.h"
#include "core/hub/setup/hub_methods.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/setup/hub_boot.h"
#include "core/hub/migration/legacy_move.h"
#include "core/model/rt/local_loop.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/live/feed_testing.h"

#include "run_async.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using feed_testing::thread_with;

// Gives each test a store over a freshly opened database. `import` folds the status into one text,
// "ok" or the error, so one comparison covers both. Tests that move `store` into a hub must not
// use `import` or `marker` afterwards.
class RecordImport : public testing::DbFixture {
 protected:
  StoredState store;
  void SetUp() override { store.app_db.emplace(open()); }
  std::string import(const MigrationRecord& r) {
    auto s = import_record(store, "laptop", r);
    return s.ok() ? "ok" : s.error().full();
  }
  std::optional<std::string> marker(const std::string& identity) {
    // Must spell the key just as `import_record` does, with the source "laptop" that `import`
    // passes.
    return db_settings_get_json<std::string>(*store.app_db, "ssh_import/laptop/" + identity);
  }
};

// The steps build on each other: each import that is taken sets the marker that the next step is
// judged by.
TEST_F(RecordImport, MarkersDecideWhatIsTaken) {
  Thread t = thread_with(42, 2);
  EXPECT_EQ(import({t}), "ok");
  ASSERT_EQ(store.threads.size(), 1u);
  auto digest = record_digest({t});
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(marker("thread/42"), *digest);
  EXPECT_EQ(digest->size(), 64u);

  // The same record again: accepted without a change.
  store.threads[0].title = "not looked at";
  // The local title no longer matches the marker, but the incoming digest does, and that is
  // compared first. The odd title survives, which shows that nothing was replaced.
  EXPECT_EQ(import({t}), "ok");
  EXPECT_EQ(store.threads[0].title, "not looked at");

  // Changed on the sending side while unchanged here: replaces it.
  store.threads[0] = t;
  // Putting `t` back makes the local digest equal to the marker again. With the odd title still in
  // place the next import would be refused as changed on both sides.
  Thread newer = t;
  newer.items.push_back(ChatItem(AssistantItem{"more"}));
  EXPECT_EQ(import({newer}), "ok");
  // Two items from `thread_with` and the one added make three.
  EXPECT_EQ(store.threads[0].items.size(), 3u);

  // Changed on both sides: refused.
  store.threads[0].title = "edited here";
  // The marker now belongs to `newer`. The local copy differs from it by its title and `third` by
  // another, so neither way of being accepted applies.
  Thread third = newer;
  third.title = "edited there";
  EXPECT_EQ(import({third}), "thread/42 already exists on this server with different contents");

  // Deleted here after its import: not brought back.
  store.threads.clear();
  // The marker lives in the database and outlasts the cleared list. `third` has to differ from it,
  // since a record equal to the marker would be answered with "ok".
  EXPECT_EQ(import({third}), "thread/42 was removed on this server after import");

  // Id 7 has no marker, so the import gets as far as the device check.
  Thread remote = thread_with(7, 1);
  remote.machine = "peer:0000000000000001";
  EXPECT_EQ(import({remote}), "only local records can be imported");
}

// Compares at two levels: the canonical text of two values that differ only in member order, and
// the digests of the record and of its reordered form read back.
TEST_F(RecordImport, DigestIgnoresTheOrderOfMapKeys) {
  Thread a = thread_with(5, 1);
  Thread b = a;
  a.native_ids = {{"claude", "c1"}, {"codex", "x1"}};
  b.native_ids = a.native_ids;
  auto va = migration_record_to_value({a});
  ASSERT_TRUE(va.ok());
  // The same record written with its map's members the other way round.
  codec::Value reordered = *va;
  // Two entries are needed for the swap to change anything. It is made on the copy, so `va` keeps
  // the order that the writer gave.
  auto& ids = reordered.find("thread")->find("native_ids")->as_object();
  std::swap(ids[0], ids[1]);
  auto from_reordered = record_from_value(reordered);
  ASSERT_TRUE(from_reordered.ok());
  // This comparison tests `canonical_json` by itself. The digests below pass through a `Thread`
  // again, which may settle the order of the map on its own.
  auto text_a = codec::to_json(canonical_json(*va));
  auto text_b = codec::to_json(canonical_json(reordered));
  ASSERT_TRUE(text_a.ok() && text_b.ok());
  EXPECT_EQ(*text_a, *text_b);
  EXPECT_EQ(*record_digest({a}), *record_digest(*from_reordered));
}

// The expected texts are written out in full because stored markers depend on each character of
// them: a new member or a changed default would show up here.
TEST_F(RecordImport, AWorkspacesDigestIsTakenOfOneFormWhateverTheWriterGives) {
  // The text earlier builds took their markers' digests of: unset texts
  // left out, empty collections present, keys sorted.
  Workspace w{"w1", "Home"};
  w.device = "ssh:box";
  // The unset icon and device name are missing, while the set device is there and so counts in the
  // digest. The three collections appear although they are empty.
  EXPECT_EQ(*record_digest_text({w}),
            R"({"workspace":{"device":"ssh:box","id":"w1","project_icons":{},"project_names":{},)"
            R"("projects":[],"removed_projects":[],"title":"Home"}})");
  // Setting the icon makes it appear in sorted place, between `device` and `id`, and a filled map
  // takes the place of the empty one.
  w.icon = "i";
  w.project_names = {{"/p", "P"}};
  EXPECT_EQ(*record_digest_text({w}),
            R"({"workspace":{"device":"ssh:box","icon":"i","id":"w1","project_icons":{},)"
            R"("project_names":{"/p":"P"},"projects":[],"removed_projects":[],"title":"Home"}})");
  // A marker stored from that form matches the record read back from either form.
  auto old_form = record_from_value(*codec::parse_value(
      R"({"workspace":{"id":"w1","title":"Home","icon":"i","device":"ssh:box","projects":[],)"
      R"("project_names":{"/p":"P"},"project_icons":{},"removed_projects":[]}})"));
  ASSERT_TRUE(old_form.ok()) << old_form.error().full();
  // This is whatever form the writer gives today; once read back it must lead to the same digest
  // as the older form and the record itself.
  auto written = migration_record_to_value({w});
  ASSERT_TRUE(written.ok());
  auto new_form = record_from_value(*written);
  ASSERT_TRUE(new_form.ok()) << new_form.error().full();
  EXPECT_EQ(*record_digest(*old_form), *record_digest({w}));
  EXPECT_EQ(*record_digest(*new_form), *record_digest({w}));
}

TEST_F(RecordImport, WorkspacesReplaceInPlaceOrAppend) {
  // Neither workspace has a marker yet. "First" is refused against "Old", importing "Old" itself
  // leaves a marker, and only then can "First" replace it, because the local copy still equals
  // that marker.
  store.workspaces = {Workspace{"w0", "Zero"}, Workspace{"w1", "Old"}};
  // Another workspace under the same id, never imported: refused.
  EXPECT_EQ(import({Workspace{"w1", "First"}}),
            "workspace/w1 already exists on this server with different contents");
  // The same one: taken, and remembered.
  EXPECT_EQ(import({Workspace{"w1", "Old"}}), "ok");
  // Now changed on the sending side only: replaced in its place.
  EXPECT_EQ(import({Workspace{"w1", "First"}}), "ok");
  // The size and the index show a replacement in place: "w1" is still second and nothing was
  // appended.
  ASSERT_EQ(store.workspaces.size(), 2u);
  EXPECT_EQ(store.workspaces[1].title, "First");
  EXPECT_EQ(import({Workspace{"w2", "Two"}}), "ok");
  EXPECT_EQ(store.workspaces.back().id, "w2");
  // Id "w3" is unknown here, so the device is the only ground for refusing it.
  Workspace theirs{"w3", "x"};
  theirs.device = "ssh:box";
  EXPECT_EQ(import({theirs}), "only local records can be imported");
}

// Calls `hub_ssh_import` directly, without going through `handle_action`, so the refusals come
// from the method's own checks.
TEST(SshImportMethod, RefusesChatsAndMissingSource) {
  struct Case {
    const char* name;
    codec::Value params;
    const char* error;
  };
  // A record that is well formed in every other way, so that only `bot` can cause the refusal.
  Thread bot = thread_with(3, 1);
  bot.bot = "b1";
  auto bot_record = migration_record_to_value({bot});
  ASSERT_TRUE(bot_record.ok());
  // A null `source` leaves the key out and "" sends it empty; both must end in the same error.
  auto with = [](const char* source, codec::Value record) {
    codec::Value p = codec::Value::object();
    if (source) p.set("source", codec::Value(source));
    p.set("record", std::move(record));
    return p;
  };
  // The first two cases send the bot's record as well, which shows that the source is checked
  // before the record. The last sends a number where an object with one key is expected.
  const Case cases[] = {
      {"no source", with(nullptr, *bot_record), "source is required"},
      {"empty source", with("", *bot_record), "source is required"},
      {"bot chat", with("laptop", *bot_record), "bot chats belong to this device"},
      {"not a record", with("laptop", codec::Value(1)), "invalid type: expected enum Record"},
  };
  mirvane::testing::TempHome home;
  LocalLoop loop;
  HubCell hub = load_hub_from({}, loop.spawner(), [](HubNote) {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubReply r;
    hub.update([&](HubActor& h, const HubCtx& ctx) { r = hub_ssh_import(h, c.params, {}, ctx); });
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), c.error);
  }
  sync_hub_uninstall();
}

// Records moved between the user's devices are the user's to bring in: an
// agent thread at any level is refused, whatever the record names (a new
// thread, one over a wider thread here), and nothing is taken; the user's
// import keeps the record's access.
TEST_F(RecordImport, OnlyTheUserBringsInRecords) {
  mirvane::testing::TempHome home;
  // Caller 1 has `ask` and caller 3 has `full`, so the refusals below cannot be put down to a low
  // level.
  Thread caller = thread_with(1, 0);
  caller.access = AccessLevel::ask;
  Thread full = thread_with(3, 0);
  full.access = AccessLevel::full;
  LocalLoop loop;
  HubCell hub = load_hub_from(std::move(store), loop.spawner(), [](HubNote) {});
  hub.update([&](HubActor& h, const HubCtx&) {
    h.state.store.threads = {caller, thread_with(2, 1), full};
  });
  // Goes through `handle_action`, where the caller counts. An empty `who` is the user, a number
  // the calling thread's id.
  auto import_as = [&](std::optional<uint64_t> who, Thread t) {
    codec::Value p = codec::Value::object();
    p.set("source", codec::Value("laptop"));
    p.set("record", migration_record_to_value({t}).value());
    return hub.update([&](HubActor& h, const HubCtx& ctx) {
      return handle_action(h, "ssh.import", std::move(p), HubCaller{who, false}, ctx);
    });
  };
  // Tells a thread that was not taken, "none", from one kept with some access.
  auto access_of = [&](uint64_t id) {
    return hub.read([&](const HubActor& h) {
      const Thread* t = hub_state_thread(h.state, id);
      return t ? access_level_string(t->access) : std::string("none");
    });
  };
  struct Case {
    std::optional<uint64_t> caller;
    uint64_t id;
    const char* access;
    const char* stored;  // the access kept here, "none" when not taken
  };
  // Ids 40 to 43 are new, id 2 is already here. The fourth row sends `read_only` over thread 2 and
  // expects its `full` to stay.
  const Case cases[] = {
      {1, 40, "full", "none"},
      {1, 41, "read_only", "none"},
      {3, 42, "edit", "none"},
      // Over a wider thread here: still no thread's to replace.
      {1, 2, "read_only", "full"},
      {std::nullopt, 43, "full", "full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The record for thread 2 gets three items while the one here has a single item, so the count
    // checked at the end would reveal a replacement.
    Thread t = thread_with(c.id, c.id == 2 ? 3 : 1);
    t.access = stored_access_level(c.access);
    auto r = import_as(c.caller, t);
    if (c.caller) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      EXPECT_EQ(std::get<std::string>(r), "`ssh.import` is not open to agent threads");
    } else {
      ASSERT_TRUE(std::holds_alternative<codec::Value>(r)) << std::get<std::string>(r);
    }
    EXPECT_EQ(access_of(c.id), c.stored);
  }
  EXPECT_EQ(hub.read([](const HubActor& h) { return hub_state_thread(h.state, 2)->items.size(); }),
            1u);
  sync_hub_uninstall();
}

// The import saves the store it changed: the threads' queue records it
// writes are the queues as they are now, with a prompt queued since the
// hub's last save.
TEST_F(RecordImport, AnImportKeepsEveryQueuedPromptOfTheOtherThreads) {
  mirvane::testing::TempHome home;
  LocalLoop loop;
  HubCell hub = load_hub_from(std::move(store), loop.spawner(), [](HubNote) {});
  // "q1" is queued before the save and "q2" after it, so at the time of the import the database
  // lacks the second prompt.
  hub.update([&](HubActor& h, const HubCtx&) {
    h.state.store.threads = {thread_with(1, 1)};
    filled(hub_run(h.state, 1).pending).push_back(PendingPrompt{"q1", UserMessage::from_text("first"), {}});
    save_desktop_changes(h.state);
    hub_run(h.state, 1).pending->push_back(PendingPrompt{"q2", UserMessage::from_text("second"), {}});
  });
  // Thread 40 is imported while the prompts belong to thread 1: the save at the end of the import
  // covers the other threads too.
  codec::Value p = codec::Value::object();
  p.set("source", codec::Value("laptop"));
  p.set("record", migration_record_to_value({thread_with(40, 1)}).value());
  auto r = hub.update([&](HubActor& h, const HubCtx& ctx) { return hub_ssh_import(h, p, {}, ctx); });
  ASSERT_TRUE(std::holds_alternative<codec::Value>(r)) << std::get<std::string>(r);
  // The queues are read back from the database, not from the hub's memory, where both prompts are
  // in any case.
  ThreadQueueRecords queues;
  hub.update([&](HubActor& h, const HubCtx&) { db_load_threads(*h.state.store.app_db, &queues); });
  std::vector<std::string> texts;
  for (const auto& q : queues[1].pending) texts.push_back(q.message.text);
  // "second" gets there only because `hub_ssh_import` refreshes the queue records before it saves.
  // The comparison also checks the order.
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  sync_hub_uninstall();
}

// A destination thread with a turn of its own or a scheduled task's run
// under way takes no import; once both ended it does.
TEST_F(RecordImport, ABusyDestinationThreadIsNotReplaced) {
  mirvane::testing::TempHome home;
  LocalLoop loop;
  HubCell hub = load_hub_from(std::move(store), loop.spawner(), [](HubNote) {});
  // The destination has to exist, since the check for a running turn is made only for a thread
  // that is already here.
  hub.update([&](HubActor& h, const HubCtx&) { h.state.store.threads = {thread_with(40, 1)}; });
  // Builds the params anew on each call because they are moved into `handle_action`.
  auto bring = [&] {
    codec::Value p = codec::Value::object();
    p.set("source", codec::Value("laptop"));
    p.set("record", migration_record_to_value({thread_with(40, 1)}).value());
    auto r = hub.update([&](HubActor& h, const HubCtx& ctx) {
      return handle_action(h, "ssh.import", std::move(p), HubCaller{std::nullopt, false}, ctx);
    });
    auto* e = std::get_if<std::string>(&r);
    return e ? *e : std::string("ok");
  };
  const std::string busy = "a turn is still running in the destination thread";
  hub.update([&](HubActor& h, const HubCtx&) { h.state.running.insert(40); });
  EXPECT_EQ(bring(), busy);
  // The thread leaves `running` in the same update, so that the second refusal can come only from
  // the task's run. The pair holds the task's id and then the thread's, and the import compares
  // the latter.
  hub.update([&](HubActor& h, const HubCtx&) {
    h.state.running.erase(40);
    h.state.task_runs.turns["turn-1"] = {"task-1", 40};
  });
  EXPECT_EQ(bring(), busy);
  hub.update([&](HubActor& h, const HubCtx&) { h.state.task_runs.turns.clear(); });
  // No marker exists, but the incoming record equals the thread here, so it is accepted once
  // nothing runs in it.
  EXPECT_EQ(bring(), "ok");
  sync_hub_uninstall();
}

// Of two workspaces and three threads one each is left: the first workspace and `other` name no
// device, and `bot` is on the right machine but belongs to a bot.
TEST(LegacyMove, CollectsPlainRecordsWithoutTheirDevice) {
  HubState s;
  Workspace w{"w1", "box"};
  w.device = "ssh:box";
  w.device_name = "box";
  s.store.workspaces = {Workspace{"local", "here"}, w};
  Thread plain = thread_with(1, 1);
  plain.machine = "ssh:box";
  plain.machine_name = "box";
  Thread bot = plain;
  bot.id = 2;
  bot.bot = "b";
  Thread other = thread_with(3, 1);
  s.store.threads = {plain, bot, other};
  // Workspaces come before threads, so the two records can be read by index.
  auto records = collect_legacy_records(s, "ssh:box");
  ASSERT_EQ(records.size(), 2u);
  // `std::get` throws if the record is of the other kind, so these lines check the order too.
  const auto& cw = std::get<Workspace>(records[0].body);
  EXPECT_FALSE(cw.device || cw.device_name);
  const auto& ct = std::get<Thread>(records[1].body);
  EXPECT_EQ(ct.id, 1u);
  EXPECT_FALSE(ct.machine || ct.machine_name);
  auto json = migration_items_to_json(records);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(json->as_array()[0].as_object().front().key, "workspace");
  EXPECT_EQ(json->as_array()[1].as_object().front().key, "thread");
}

// None of the records has images to upload, so each one costs exactly one call and the count shows
// how far the move got.
TEST(LegacyMove, SendsEachRecordAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    int fail_at;  // the call that fails, 0 for none
    std::size_t calls;
    bool ok;
  };
  // The second case fails at call 2 of 3 and expects two calls in all: the third record must not
  // be sent.
  const Case cases[] = {{"all taken", 0, 3, true}, {"second refused", 2, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, codec::Value>> calls;
    LegacyCall call = [&](std::string method,
                          codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      calls.emplace_back(method, params);
      // The call is noted before this test, so the size is its number counted from 1, and with
      // `fail_at` 0 it never matches.
      if (static_cast<int>(calls.size()) == c.fail_at) co_return base::Error("refused");
      co_return codec::Value(true);
    };
    std::vector<MigrationRecord> records{{Workspace{"w", "t"}}, {thread_with(1, 1)},
                                         {thread_with(2, 1)}};
    auto done = mirvane::testing::run_async(legacy_move_records(call, "laptop", records));
    EXPECT_EQ(done.ok(), c.ok);
    ASSERT_EQ(calls.size(), c.calls);
    EXPECT_EQ(calls[0].first, "ssh.import");
    EXPECT_EQ(calls[0].second.find("source")->as_string(), "laptop");
    EXPECT_TRUE(calls[0].second.find("record")->find("workspace"));
  }
}

// The move started by the hub names its source by the server entry, not
// by this device's name: the server's import markers stay with the entry.
TEST_F(RecordImport, TheHubsMoveNamesTheServerEntryAsItsSource) {
  mirvane::testing::TempHome home;
  // The entry's id and its name differ, so the source seen below tells which of them the move
  // used.
  ssh_servers_put("box-1", false, false, "Build box");
  LocalLoop loop;
  HubCell hub = load_hub_from(std::move(store), loop.spawner(), [](HubNote) {});
  Thread t = thread_with(5, 1);
  // The device is "ssh:" and the entry's id; with any other text `hub_start_legacy_import` would
  // not collect this thread.
  t.machine = "ssh:box-1";
  hub.update([&](HubActor& h, const HubCtx&) { h.state.store.threads = {t}; });
  // The transfer runs on the agent runtime while the test reads `sources` from its own thread, so
  // both sides take the lock.
  std::mutex mu;
  std::vector<std::string> sources;
  LegacyCall call = [&](std::string method, codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
    std::lock_guard lock(mu);
    if (method == "ssh.import") sources.push_back(params.find("source")->as_string());
    co_return codec::Value(true);
  };
  // `call` refers to locals of this test. The waits below let the move end before those locals go.
  hub.update([&](HubActor& h, const HubCtx& ctx) { hub_start_legacy_import(h, ctx, "ssh:box-1", call); });
  auto moved = [&] {
    std::lock_guard lock(mu);
    return !sources.empty();
  };
  // The loop has to be run by hand because the move starts and ends on it. The shared limit of 30
  // seconds turns a move that hangs into a failed comparison instead of an endless wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!moved() && std::chrono::steady_clock::now() < deadline) loop.run_for(std::chrono::milliseconds(5));
  // The move's end is handled on the hub before the loop goes.
  while (hub.read([](const HubActor& h) { return !h.ssh_imports.empty(); }) &&
         std::chrono::steady_clock::now() < deadline)
    loop.run_for(std::chrono::milliseconds(5));
  std::lock_guard lock(mu);
  // One thread means one `ssh.import`, so comparing the whole list also rules out a second send.
  EXPECT_EQ(sources, (std::vector<std::string>{"box-1"}));
  sync_hub_uninstall();
}

// Covers the two cases in which `upload_image` returns a path without calling the server.
TEST(LegacyMove, ImagesOutsideTheImagesFolderAreSentAsTheyAre) {
  mirvane::testing::TempHome home;
  std::vector<std::string> methods;
  LegacyCall call = [&](std::string method,
                        codec::Value) -> asio::awaitable<base::Result<codec::Value>> {
    methods.push_back(method);
    co_return codec::Value(true);
  };
  Thread t = thread_with(1, 0);
  UserMessage m = UserMessage::from_text("look");
  // The first path is outside the images folder by its text alone. The second is inside it, but no
  // such file exists, so resolving it fails and the path is kept.
  m.images = {"/somewhere/else.png", home.home() / "images" / "gone.png"};
  t.items.push_back(ChatItem(m));
  auto done = mirvane::testing::run_async(legacy_move_records(call, "laptop", {{t}}));
  ASSERT_TRUE(done.ok()) << done.error().full();
  // Not a single `ssh.asset` goes out, and the missing file does not keep the record from being
  // sent.
  EXPECT_EQ(methods, (std::vector<std::string>{"ssh.import"}));
}

}  // namespace
}  // namespace mirvane::core
