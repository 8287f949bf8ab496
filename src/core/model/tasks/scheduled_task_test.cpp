/*
 * Pins down the JSON form of a scheduled task and of its owner, target and run context, both as
 * read and as written. The table tests pair a JSON text with either the record it must give or the
 * error message it must fail with, and hand each pair to expect_read. The later tests compare
 * written text exactly, then read written text back and expect an equal record. minimal() supplies
 * the base task that the task tests build on.
 */
#include "core/model/tasks/scheduled_task.h"

#include "record_table.h"

#include <gtest/gtest.h>

#include <variant>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

using mirvane::testing::expect_read;

// An owner is read from an object with its keys in either order and unknown keys skipped, or from
// an array of exactly two, the kind and its content. The kind may be a string or a one-key map
// such as {"user": null}. A user's id may be absent or null but not a text, while a bot must have
// one. As the id can come before the kind, {"id": 7, "kind": "bot"} still has to fail on the id's
// type.
TEST(OwnerRecord, Table) {
  const Owner user;
  const Owner bot{Owner::Kind::Bot, "b7"};
  // A thread owner has no kind of its own in JSON: it is a user with a thread number beside the
  // kind, so {"kind": "user", "thread": 13} gives this and {"kind": "thread"} is an unknown
  // variant.
  const Owner thread{Owner::Kind::Thread, {}, 13};
  struct Case {
    const char* json;
    std::variant<Owner, const char*> want;
  } cases[] = {
      {R"({"kind": "user"})", user},
      {R"({"kind": "user", "id": null})", user},
      {R"({"kind": {"user": null}})", user},
      {R"(["user", null])", user},
      {R"({"id": "b7", "kind": "bot"})", bot},
      {R"({"kind": "bot", "id": "b7", "other": [1]})", bot},
      {R"(["bot", "b7"])", bot},
      // A task a thread made: the user's, with the thread beside the kind.
      {R"({"kind": "user", "thread": 13})", thread},
      {R"({"thread": 13, "kind": "user"})", thread},
      {R"({"kind": "user", "thread": "13"})", "invalid type: string \"13\", expected u64"},
      {R"({"kind": "thread", "id": 13})", "unknown variant `thread`, expected `user` or `bot`"},
      {R"({"kind": "bot"})", "missing field `id`"},
      {R"({"id": "b7"})", "missing field `kind`"},
      {R"({})", "missing field `kind`"},
      {R"({"kind": "user", "id": "b7"})", "invalid type: string \"b7\", expected unit variant Owner::User"},
      {R"({"id": 7, "kind": "bot"})", "invalid type: integer `7`, expected a string"},
      {R"({"kind": "robot"})", "unknown variant `robot`, expected `user` or `bot`"},
      {R"({"kind": {"bot": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"kind": 1})", "invalid type: integer `1`, expected string or map"},
      {R"(["user"])", "invalid length 1, expected adjacently tagged enum Owner"},
      {R"([])", "invalid length 0, expected adjacently tagged enum Owner"},
      {R"(["bot", "b7", 1])", "invalid length 3, expected fewer elements in array"},
      {R"([1, null])", "invalid type: integer `1`, expected variant identifier"},
      {R"(["robot", null])", "unknown variant `robot`, expected `user` or `bot`"},
      {R"(null)", "invalid type: null, expected adjacently tagged enum Owner"},
      {R"("user")", "invalid type: string \"user\", expected adjacently tagged enum Owner"},
  };
  for (const auto& c : cases) expect_read(c.json, c.want);
}

// The content key is `thread` even for a group or bot, so a bot given under `id` is missing its
// field. The kind decides the content's type: an unsigned integer for a thread, a text for a group
// or bot, and nothing for new_thread, where 1 is refused.
TEST(TargetRecord, Table) {
  const Target fresh;
  // The second member holds a thread's number and the third a group's or bot's id; the one that
  // does not apply stays 0 or empty.
  const Target thread{Target::Kind::Thread, 42, ""};
  const Target group{Target::Kind::Group, 0, "g1"};
  const Target bot{Target::Kind::Bot, 0, "b1"};
  struct Case {
    const char* json;
    std::variant<Target, const char*> want;
  } cases[] = {
      {R"({"kind": "new_thread"})", fresh},
      {R"(["new_thread", null])", fresh},
      {R"({"kind": "thread", "thread": 42})", thread},
      {R"({"thread": 42, "kind": "thread"})", thread},
      {R"({"kind": "group", "thread": "g1", "note": 5})", group},
      {R"(["bot", "b1"])", bot},
      {R"({"kind": "thread", "thread": "42"})", "invalid type: string \"42\", expected u64"},
      {R"({"thread": -1, "kind": "thread"})", "invalid value: integer `-1`, expected u64"},
      {R"({"kind": "new_thread", "thread": 1})", "invalid type: integer `1`, expected unit variant Target::NewThread"},
      {R"({"kind": "chat"})", "unknown variant `chat`, expected one of `new_thread`, `thread`, `bot`, `group`"},
      {R"({"kind": "group"})", "missing field `thread`"},
      {R"({"kind": "bot", "id": "b1"})", "missing field `thread`"},
      {R"(["thread"])", "invalid length 1, expected adjacently tagged enum Target"},
      {R"(true)", "invalid type: boolean `true`, expected adjacently tagged enum Target"},
  };
  for (const auto& c : cases) expect_read(c.json, c.want);
}

// Fields may be left out, down to {} and [], which both give the defaults. Null stands for absence
// in machine and reuse_worktree, but worktree and agent refuse it although they too may be left
// out. The array form goes by position and takes at most 11 elements, so a twelfth is an error.
TEST(RunContextRecord, Table) {
  RunContext full;
  // Set in the order of the array case below, which has no key names to tell fields apart: "m"
  // must land in machine and "Desk" in machine_name.
  full.machine = "m";
  full.machine_name = "Desk";
  full.project = "/src/app";
  full.workspace = "ws_1";
  full.agent = "codex";
  full.access = AccessLevel::edit;
  full.model = "gpt";
  full.effort = "high";
  full.worktree = true;
  // The JSON gives just repo, path and branch, so the first text stays empty and the last member
  // unset. Leaving out path as well is an error.
  full.reuse_worktree = Worktree{"", "/src/app", "/wt/1", "mirvane/x", std::nullopt};
  full.start_branch = "main";
  struct Case {
    const char* json;
    std::variant<RunContext, const char*> want;
  } cases[] = {
      {"{}", RunContext{}},
      {"[]", RunContext{}},
      {R"({"reuse_worktree": null, "machine": null, "x": 1})", RunContext{}},
      {R"(["m", "Desk", "/src/app", "ws_1", "codex", "edit", "gpt", "high", true,
          {"repo": "/src/app", "path": "/wt/1", "branch": "mirvane/x"}, "main"])", full},
      {R"([null, null, null, null, "", "", null, null, false, null, null, 1])",
       "invalid length 12, expected fewer elements in array"},
      {R"({"worktree": null})", "invalid type: null, expected a boolean"},
      {R"({"agent": null})", "invalid type: null, expected a string"},
      {R"({"project": 5})", "invalid type: integer `5`, expected path string"},
      {R"({"reuse_worktree": {"repo": "/r"}})", "missing field `path`"},
      {R"({"reuse_worktree": 1})", "invalid type: integer `1`, expected struct Worktree"},
      {R"("ctx")", "invalid type: string \"ctx\", expected struct RunContext"},
  };
  for (const auto& c : cases) expect_read(c.json, c.want);
}

// The six fields set here are what the shortest accepted array carries; the rest keep their
// defaults. Tests that need more set it on the copy they get.
ScheduledTask minimal() {
  ScheduledTask t;
  t.id = "t1";
  t.title = "Daily";
  t.prompt = "Summarise";
  t.enabled = true;
  t.schedule = {ScheduleKind::Cron, "0 9 * * *", ""};
  t.missed = Missed::Skip;
  return t;
}

// Checks the whole record and, through it, the schedule and the enums. The array form has 18
// positions, from id to run_count: six elements are enough, five are too few and nineteen too
// many. Later fields may be left out, but null is not the same as leaving out: owner, context and
// run_count refuse it.
TEST(ScheduledTaskRecord, Table) {
  ScheduledTask full = minimal();
  // Every field after missed gets a value unlike its default, so the 18-element array shows that
  // each of those positions reaches its own member.
  full.owner = {Owner::Kind::Bot, "b7"};
  full.target = {Target::Kind::Thread, 42, ""};
  full.fresh = true;
  full.context.agent = "claude";
  full.created_at = -1;
  full.device = "d";
  full.next_run_at = 100;
  full.last_run_at = 50;
  full.last_status = RunStatus::Failed;
  full.last_error = "boom";
  full.last_thread = 9;
  full.run_count = 3;
  ScheduledTask at = minimal();
  // The timezone is the optional third element of a schedule array: two elements leave it empty,
  // three set it, and one or four are refused.
  at.schedule = {ScheduleKind::At, "2026-01-01T09:00", "Europe/Paris"};
  struct Case {
    const char* json;
    std::variant<ScheduledTask, const char*> want;
  } cases[] = {
      {R"(["t1", "Daily", "Summarise", true, ["cron", "0 9 * * *"], "skip"])", minimal()},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": {"kind": "cron", "expr": "0 9 * * *"}, "missed": {"skip": null}, "later": 1})", minimal()},
      {R"(["t1", "Daily", "Summarise", true, ["at", "2026-01-01T09:00", "Europe/Paris"], "skip"])", at},
      {R"(["t1", "Daily", "Summarise", true, ["cron", "0 9 * * *"], "skip", {"kind": "bot", "id": "b7"},
          ["thread", 42], true, {"agent": "claude"}, -1, "d", 100, 50, "failed", "boom", 9, 3])", full},
      {R"(["t1", "Daily", "Summarise", true, ["cron", "0 9 * * *"]])",
       "invalid length 5, expected struct ScheduledTask with 18 elements"},
      {R"(["t1", "Daily", "Summarise", true, ["cron", "0 9 * * *"], "skip", {"kind": "user"},
          ["new_thread", null], false, {}, 0, null, null, null, "never", null, null, 0, 1])",
       "invalid length 19, expected fewer elements in array"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x"]})", "missing field `missed`"},
      {R"({"title": "Daily"})", "missing field `id`"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x"], "missed": "skip", "owner": null})",
       "invalid type: null, expected adjacently tagged enum Owner"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x"], "missed": "skip", "owner": "user"})",
       "invalid type: string \"user\", expected adjacently tagged enum Owner"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x"], "missed": "skip", "context": null})",
       "invalid type: null, expected struct RunContext"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x"], "missed": "skip", "run_count": null})", "invalid type: null, expected u64"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x"], "missed": "skip", "last_status": "done"})",
       "unknown variant `done`, expected one of `never`, `running`, `succeeded`, `failed`, `missed`"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x"], "missed": "later"})", "unknown variant `later`, expected `once` or `skip`"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x"], "missed": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["hourly", "x"], "missed": "once"})",
       "unknown variant `hourly`, expected one of `cron`, `at`, `every`"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron"], "missed": "once"})", "invalid length 1, expected struct Schedule with 3 elements"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": ["cron", "x", "UTC", 1], "missed": "once"})", "invalid length 4, expected fewer elements in array"},
      {R"({"id": "t1", "title": "Daily", "prompt": "Summarise", "enabled": true,
          "schedule": "cron", "missed": "once"})", "invalid type: string \"cron\", expected struct Schedule"},
      {R"(7)", "invalid type: integer `7`, expected struct ScheduledTask"},
  };
  for (const auto& c : cases) expect_read(c.json, c.want);
}

// The one written form: owner, fresh and the zone only when they say
// something, the run fields always (null when absent), device only when
// present.
TEST(ScheduledTaskRecord, WrittenForm) {
  // Key order is part of the expected text. Within context, agent, access and worktree are written
  // even at their defaults, while the unset optional fields are left out.
  EXPECT_EQ(*codec::to_json(minimal()),
            R"({"id":"t1","title":"Daily","prompt":"Summarise","enabled":true,)"
            R"("schedule":{"kind":"cron","expr":"0 9 * * *"},"missed":"skip",)"
            R"("target":{"kind":"new_thread"},"context":{"agent":"","access":"read_only","worktree":false},)"
            R"("created_at":0,"next_run_at":null,"last_run_at":null,"last_status":"never",)"
            R"("last_error":null,"last_thread":null,"run_count":0})");
  // Sets owner, fresh, timezone and device, absent from the first text, to fix where they go:
  // owner before target, fresh after it, device between created_at and next_run_at, and timezone
  // last in schedule.
  ScheduledTask t = minimal();
  t.owner = {Owner::Kind::Bot, "b7"};
  t.fresh = true;
  t.schedule.timezone = "Europe/Berlin";
  t.device = "peer:x";
  t.next_run_at = 5;
  EXPECT_EQ(*codec::to_json(t),
            R"({"id":"t1","title":"Daily","prompt":"Summarise","enabled":true,)"
            R"("schedule":{"kind":"cron","expr":"0 9 * * *","timezone":"Europe/Berlin"},"missed":"skip",)"
            R"("owner":{"kind":"bot","id":"b7"},"target":{"kind":"new_thread"},"fresh":true,)"
            R"("context":{"agent":"","access":"read_only","worktree":false},"created_at":0,"device":"peer:x",)"
            R"("next_run_at":5,"last_run_at":null,"last_status":"never","last_error":null,)"
            R"("last_thread":null,"run_count":0})");
  // The older form, with the defaults written out, reads the same.
  expect_read<ScheduledTask>(
      R"({"id":"t1","title":"Daily","prompt":"Summarise","enabled":true,
          "schedule":{"kind":"cron","expr":"0 9 * * *","timezone":""},"missed":"skip",
          "owner":{"kind":"user"},"target":{"kind":"new_thread"},"fresh":false})",
      minimal());
}

// Writes a bare and a fuller task and reads each text back, so whatever the writer leaves out must
// be something the reader restores by default.
TEST(ScheduledTaskRecord, RoundTripAndLists) {
  ScheduledTask t = minimal();
  t.owner = {Owner::Kind::Bot, "b7"};
  t.target = {Target::Kind::Group, 0, "g1"};
  t.context.reuse_worktree = Worktree{"wt_1", "/r", "/p", "b", std::nullopt};
  t.last_thread = 4;
  for (const ScheduledTask& rec : {minimal(), t}) {
    auto text = codec::to_json(rec);
    ASSERT_TRUE(text.ok());
    expect_read<ScheduledTask>(text->c_str(), rec);
  }
  EXPECT_EQ(*codec::to_json(t.owner), R"({"kind":"bot","id":"b7"})");
  // The reverse of the thread case in OwnerRecord: the kind goes out as user, with the number
  // beside it.
  EXPECT_EQ(*codec::to_json(Owner{Owner::Kind::Thread, {}, 13}), R"({"kind":"user","thread":13})");
  EXPECT_EQ(*codec::to_json(t.target), R"({"kind":"group","thread":"g1"})");
  EXPECT_EQ(*codec::to_json(Target{}), R"({"kind":"new_thread"})");

  // A list may mix array and object records, and one bad element fails the whole list. The first
  // record here is complete, but {"id": "t2"} lacks a title, and the error is that element's own
  // message without its position.
  auto list = ScheduledTask::read_json_list(*codec::parse_value(
      R"([["t1", "Daily", "Summarise", true, ["cron", "0 9 * * *"], "skip"], {"id": "t2"}])"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message(), "missing field `title`");
}

}  // namespace
}  // namespace mirvane::core
