// Scheduled tasks as the service's snapshot carries them to the desktop: a
// prompt run on a schedule, for the user or a bot, into a new or an existing
// thread, a bot or a group.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/threads/access_level.h"
#include "core/model/threads/worktree.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

enum class ScheduleKind { Cron, At, Every };
constexpr std::array<std::string_view, 3> codec_enum_names(ScheduleKind) {
  return {"cron", "at", "every"};
}

struct Schedule {
  ScheduleKind kind = ScheduleKind::Cron;
  std::string expr;
  // Empty: the device's own time zone.
  std::string timezone;

  bool operator==(const Schedule&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Schedule", required("kind", &Schedule::kind), required("expr", &Schedule::expr),
                  defaulted("timezone", &Schedule::timezone).omit_if_empty());
  }
  static base::Result<Schedule> from_json_value(base::codec::Value value);
};

// What a run that was due while the device slept does.
enum class Missed { Once, Skip };
constexpr std::array<std::string_view, 2> codec_enum_names(Missed) { return {"once", "skip"}; }

enum class RunStatus { Never, Running, Succeeded, Failed, Missed };
constexpr std::array<std::string_view, 5> codec_enum_names(RunStatus) {
  return {"never", "running", "succeeded", "failed", "missed"};
}

// Who the task belongs to: the user, a bot, or the agent thread that made
// it. Written {"kind": "user"}, {"kind": "bot", "id": "<bot id>"} or, for a
// thread, {"kind": "user", "thread": <thread id>}: a task a thread makes is
// the user's on the user's behalf, and a reader that knows only the user
// and bots (another device on an older build) skips the member and still
// reads the whole list.
struct Owner {
  enum class Kind { User, Bot, Thread };
  Kind kind = Kind::User;
  std::string bot;           // for Bot
  std::uint64_t thread = 0;  // for Thread

  bool operator==(const Owner&) const = default;
  // The user is the owner a record leaves unsaid.
  bool empty() const { return kind == Kind::User; }

  static bool codec_read(base::codec::Value& v, Owner& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const Owner& o) {
    w.begin_object();
    w.key("kind");
    w.string(o.kind == Kind::Bot ? "bot" : "user");
    if (o.kind == Kind::Bot) {
      w.key("id");
      w.string(o.bot);
    } else if (o.kind == Kind::Thread) {
      w.key("thread");
      w.u64(o.thread);
    }
    w.end_object();
  }
  static base::Result<Owner> from_json_value(base::codec::Value value);
};

// Where a run goes. The content member is `thread` for every variant:
// {"kind": "new_thread"}, {"kind": "thread", "thread": 42},
// {"kind": "bot", "thread": "<bot id>"}, {"kind": "group", "thread": "<group id>"}.
struct Target {
  enum class Kind { NewThread, Thread, Bot, Group };
  Kind kind = Kind::NewThread;
  std::uint64_t thread = 0;  // for Thread
  std::string id;            // for Bot and Group

  bool operator==(const Target&) const = default;

  static bool codec_read(base::codec::Value& v, Target& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const Target& t) {
    static constexpr const char* names[] = {"new_thread", "thread", "bot", "group"};
    w.begin_object();
    w.key("kind");
    w.string(names[static_cast<int>(t.kind)]);
    if (t.kind == Kind::Thread) {
      w.key("thread");
      w.u64(t.thread);
    } else if (t.kind != Kind::NewThread) {
      w.key("thread");
      w.string(t.id);
    }
    w.end_object();
  }
  static base::Result<Target> from_json_value(base::codec::Value value);
};

// Where and how a task's run happens.
struct RunContext {
  std::optional<std::string> machine;
  std::optional<std::string> machine_name;
  std::optional<std::filesystem::path> project;
  std::optional<std::string> workspace;
  std::string agent;
  AccessLevel access = AccessLevel::read_only;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  // Run in a fresh worktree.
  bool worktree = false;
  // Run in this existing worktree.
  std::optional<Worktree> reuse_worktree;
  std::optional<std::string> start_branch;

  bool operator==(const RunContext&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("RunContext", defaulted("machine", &RunContext::machine).omit_if_none(),
                  defaulted("machine_name", &RunContext::machine_name).omit_if_none(),
                  defaulted("project", &RunContext::project).omit_if_none(),
                  defaulted("workspace", &RunContext::workspace).omit_if_none(),
                  defaulted("agent", &RunContext::agent), defaulted("access", &RunContext::access),
                  defaulted("model", &RunContext::model).omit_if_none(),
                  defaulted("effort", &RunContext::effort).omit_if_none(),
                  defaulted("worktree", &RunContext::worktree),
                  defaulted("reuse_worktree", &RunContext::reuse_worktree).omit_if_none(),
                  defaulted("start_branch", &RunContext::start_branch).omit_if_none());
  }
  static base::Result<RunContext> from_json_value(base::codec::Value value);
};

struct ScheduledTask {
  std::string id;
  std::string title;
  std::string prompt;
  bool enabled = false;
  Schedule schedule;
  Missed missed = Missed::Once;
  Owner owner;
  Target target;
  // Each run starts a fresh agent session.
  bool fresh = false;
  RunContext context;
  std::int64_t created_at = 0;
  std::optional<std::string> device;
  std::optional<std::int64_t> next_run_at;
  std::optional<std::int64_t> last_run_at;
  RunStatus last_status = RunStatus::Never;
  std::optional<std::string> last_error;
  std::optional<std::uint64_t> last_thread;
  std::uint64_t run_count = 0;

  bool operator==(const ScheduledTask&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    using T = ScheduledTask;
    return record("ScheduledTask", required("id", &T::id), required("title", &T::title),
                  required("prompt", &T::prompt), required("enabled", &T::enabled),
                  required("schedule", &T::schedule), required("missed", &T::missed),
                  defaulted("owner", &T::owner).omit_if_empty(), defaulted("target", &T::target),
                  defaulted("fresh", &T::fresh).omit_if_false(), defaulted("context", &T::context),
                  defaulted("created_at", &T::created_at),
                  defaulted("device", &T::device).omit_if_none(),
                  defaulted("next_run_at", &T::next_run_at),
                  defaulted("last_run_at", &T::last_run_at),
                  defaulted("last_status", &T::last_status),
                  defaulted("last_error", &T::last_error),
                  defaulted("last_thread", &T::last_thread),
                  defaulted("run_count", &T::run_count));
  }
  // One task in object or array shape.
  static base::Result<ScheduledTask> from_json_value(base::codec::Value value);
  // The snapshot's list; the first failing task fails the list.
  static base::Result<std::vector<ScheduledTask>> read_json_list(base::codec::Value value);
};

}  // namespace mirvane::core
