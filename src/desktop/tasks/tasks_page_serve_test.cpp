// The task editor's saves against a real `mirvane serve`: a task of each
// kind written in the editor is stored by the service and read back by
// `mirvane tasks list --json`; the time-of-day task's next run is the one
// croniter gives; with the service gone the editor stays open with the
// error and the typed task.
#include "base/codec/codec.h"
#include "desktop/service/service_call.h"
#include "desktop/tasks/tasks_page_model.h"
#include "scoped_env.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The result points into `list`, which must outlive it. Entries whose title is missing or not a
// string are passed over.
const codec::Value* listed(const codec::Value& list, const std::string& title) {
  if (!list.is_array()) return nullptr;
  for (const auto& t : list.as_array())
    if (const codec::Value* v = t.find("title"); v && v->is_string() && v->as_string() == title) return &t;
  return nullptr;
}

std::string text_of(const codec::Value& task, const char* a, const char* b = nullptr) {
  const codec::Value* v = task.find(a);
  if (v && b) v = v->find(b);
  return v && v->is_string() ? v->as_string() : std::string("<none>");
}

TEST(TasksPageServe, SavedTasksAreListedByTheService) {
  testing::ScopedEnv tz;
  tz.set("TZ", std::string("Europe/Berlin"));
  testing::TempHome home;
  // Made after `home`, so it is destroyed before the home it runs in.
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const auto env = testing::child_env(home);

  MirrorState state;
  const ServiceTransport transport = local_service_transport();
  TasksPageSources sources;
  sources.state = [&] { return &state; };
  // Calls `done` before returning, so each save_editor has its answer when it comes back and the
  // test can check the editor at once. No `now` is set, so the model uses the system clock, as the
  // service's next run needs.
  sources.act = [&](codec::Value action, std::function<void(base::Result<codec::Value>)> done) {
    done(transport("act", action));
  };
  sources.composer = [] {
    ComposerChoice c;
    c.agent = "codex";
    c.access = core::AccessLevel::read_only;
    core::RunContext ctx;
    ctx.agent = "codex";
    ctx.access = core::AccessLevel::read_only;
    c.context = ctx;
    return c;
  };
  TasksPageModel page(std::move(sources), std::nullopt);

  struct Kind {
    const char* title;
    std::function<void(TaskEditor&)> fill;
    const char* kind;
    // What the service should hold; `zone` is empty for the kinds that are expected to carry no
    // time zone.
    std::string expr, zone;
  };
  const std::vector<Kind> kinds = {
      {"Weekdays at 07:30",
       [](TaskEditor& e) {
         e.time_input = "7:30";
         // Days count from Monday as 0 and are given out of order: 4, 0, 2 become 1, 3, 5 in the
         // cron text, sorted.
         e.days = {4, 0, 2};
       },
       "cron", "30 7 * * 1,3,5", "Europe/Berlin"},
      {"Every 90 minutes",
       [](TaskEditor& e) {
         task_editor_choose_kind(e, TaskKind::Interval);
         e.every_input = "90";
         // Unit 0 is minutes, so 90 is stored as "90m" and not turned into hours.
         e.unit = 0;
       },
       "every", "90m", ""},
      {"Once in 2099",
       [](TaskEditor& e) {
         task_editor_choose_kind(e, TaskKind::Once);
         e.date_input = "2099-01-01";
         // Read as Berlin time, which in January is one hour ahead of UTC, hence the +01:00.
         e.time_input = "10:00";
       },
       "at", "2099-01-01T10:00:00+01:00", ""},
      {"Cron",
       [](TaskEditor& e) {
         task_editor_choose_kind(e, TaskKind::Cron);
         // The outer spaces must be gone from the stored expression.
         e.cron_input = " 15 */2 * * 1-5 ";
       },
       "cron", "15 */2 * * 1-5", "Europe/Berlin"},
  };
  for (const Kind& k : kinds) {
    page.open_new_task(std::nullopt);
    ASSERT_TRUE(page.editor()) << k.title;
    page.edit([&](TaskEditor& e) {
      e.name_input = k.title;
      e.prompt_input = "Say hello";
      k.fill(e);
    });
    page.save_editor();
    // A closed editor means stored. The message reads the error only when the editor is still
    // there.
    EXPECT_FALSE(page.editor()) << k.title << ": " << (page.editor() ? page.editor()->error.value_or("") : "");
  }

  testing::ChildRun list = testing::run_mirvane({"tasks", "list", "--json"}, env);
  ASSERT_EQ(list.code, 0) << list.err;
  auto tasks = codec::parse(list.out);
  ASSERT_TRUE(tasks.ok()) << list.out;
  // Takes both shapes of output: a bare array, or an object with the array under "tasks".
  const codec::Value* array = tasks->is_array() ? &*tasks : tasks->find("tasks");
  ASSERT_NE(array, nullptr) << list.out;
  for (const Kind& k : kinds) {
    const codec::Value* t = listed(*array, k.title);
    ASSERT_NE(t, nullptr) << k.title << " in " << list.out;
    EXPECT_EQ(text_of(*t, "schedule", "kind"), k.kind) << k.title;
    EXPECT_EQ(text_of(*t, "schedule", "expr"), k.expr) << k.title;
    const std::string zone = text_of(*t, "schedule", "timezone");
    // A zone left out counts as empty, so the interval and one-time tasks match their "".
    EXPECT_EQ(zone == "<none>" ? "" : zone, k.zone) << k.title;
    EXPECT_EQ(text_of(*t, "prompt"), "Say hello");
    EXPECT_EQ(*t->find("enabled"), codec::Value(true)) << k.title;
  }

  // The service's next run of the weekly task is croniter's.
  const codec::Value* weekly = listed(*array, "Weekdays at 07:30");
  ASSERT_NE(weekly, nullptr);
  const codec::Value* next = weekly->find("next_run_at");
  ASSERT_TRUE(next && !next->is_null()) << list.out;
  const std::string script =
      "import croniter, datetime, zoneinfo, time\n"
      "z = zoneinfo.ZoneInfo('Europe/Berlin')\n"
      "it = croniter.croniter('30 7 * * 1,3,5', datetime.datetime.now(z))\n"
      "print(int(it.get_next(datetime.datetime).timestamp()))\n";
  testing::ChildRun cron = testing::run_child({"/usr/bin/python3", "-c", script}, env);
  // A missing module is recorded as a failure without ending the test, so the part with the
  // service gone still runs.
  if (cron.code != 0 && cron.err.find("No module named 'croniter'") != std::string::npos) {
    ADD_FAILURE() << "python3-croniter is missing (scripts/install-deps installs it)";
  } else {
    ASSERT_EQ(cron.code, 0) << cron.err;
    // Compared as text: print ends its number with a line break, which the JSON text lacks.
    EXPECT_EQ(codec::to_json(*next).value() + "\n", cron.out);
  }

  // The service is gone: the editor keeps the task and shows why.
  ASSERT_EQ(::kill(serve.pid(), SIGKILL), 0);
  page.open_new_task(std::nullopt);
  page.edit([](TaskEditor& e) { e.prompt_input = "Not stored"; });
  // The transport's error comes back within this call, so the editor can already be changed again
  // in the checks below.
  page.save_editor();
  ASSERT_TRUE(page.editor());
  EXPECT_FALSE(page.editor()->saving);
  EXPECT_TRUE(page.editor()->error && !page.editor()->error->empty());
  EXPECT_EQ(page.editor()->prompt_input, "Not stored");
}

}  // namespace
}  // namespace mirvane::desktop
