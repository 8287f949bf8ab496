#include "cli/tasks_cmd.h"

#include "base/ascii.h"
#include "base/diag.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_values.h"
#include "device_cli/service_call.h"
#include "device_cli/task_ops.h"
#include "device_cli/thread_ops.h"
#include "core/model/i18n/i18n.h"
#include "platform/process.h"


namespace mirvane::cli {

namespace codec = base::codec;

namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  mirvane tasks [list] [--all] [--thread <id>] [--json] [--device <name>]\n"
    "  mirvane tasks create --title <title> --prompt <prompt> (--every <dur> | --cron <expr> | --at <time>) [options]\n"
    "      --every <dur>      interval like 5m, 30m, 2h, 1h30m (minimum 5m)\n"
    "      --cron <expr>      5-field cron like \"0 9 * * 1-5\"\n"
    "      --at <time>        one-time RFC 3339 or local \"YYYY-MM-DD HH:MM\"\n"
    "      --timezone <tz>    IANA timezone for --cron (default: device local timezone)\n"
    "      --thread <id>      bind to this thread/bot/group (or set MIRVANE_THREAD)\n"
    "      --target <target>  override target: new | thread:<id> | bot:<id> | group:<id>\n"
    "      --fresh            start a fresh session/topic on each run (default on for bot chats)\n"
    "      --no-fresh         continue the current session/topic instead of starting fresh\n"
    "      --disabled         create paused\n"
    "      --project <dir>    working folder (for --target new)\n"
    "      --agent <name>     agent id (for --target new)\n"
    "      --model <model>    model id (for --target new)\n"
    "      --access <mode>    full|edit|ask|read_only (for --target new)\n"
    "  mirvane tasks update <id> [--title ...] [--prompt ...] [--every|--cron|--at ...] [--timezone <tz>] "
    "[--enable|--disable] [--fresh|--no-fresh] [--json]\n"
    "  mirvane tasks delete <id> [--json]\n"
    "  mirvane tasks run <id> [--json]";

base::Error with_usage(const std::string& message) { return base::Error(message + "\n\n" + std::string(kUsage)); }


struct TaskOptions {
  std::optional<std::string> device;
  std::optional<uint64_t> thread;
  bool all = false, json = false;
  std::optional<std::string> title, prompt;
  std::optional<std::pair<std::string, std::string>> schedule;
  std::optional<std::string> timezone, target;
  std::optional<bool> enabled, fresh;
  std::optional<std::string> project, agent, model, access;
  std::vector<std::string> positionals;
  // The options given that an update cannot change, in the order typed.
  std::vector<std::string> creation_only;
};

using TextField = std::optional<std::string> TaskOptions::*;

enum Id { kDevice, kTitle, kPrompt, kTimezone, kTarget, kProject, kAgent, kModel, kAccess, kHelp, kAll, kJson,
          kEnable, kDisable, kFresh, kNoFresh, kThread, kSchedule };

// The text options by id, and whether an update cannot change them.
struct TextOption {
  TextField field;
  bool creation_only = false;
};

constexpr TextOption kTextOptions[] = {
    {&TaskOptions::device},        {&TaskOptions::title},         {&TaskOptions::prompt},
    {&TaskOptions::timezone},      {&TaskOptions::target, true},  {&TaskOptions::project, true},
    {&TaskOptions::agent, true},   {&TaskOptions::model, true},   {&TaskOptions::access, true},
};

const auto& kOptions = *new std::vector<base::DeclaredOption>{
    {kDevice, {"-d", "--device"}, true, true, "--device"},
    {kTitle, {"--title"}, true, true},
    {kPrompt, {"--prompt"}, true, true},
    {kTimezone, {"--timezone", "--tz"}, true, true, "--timezone"},
    {kTarget, {"--target"}, true, true},
    {kProject, {"-p", "--project"}, true, true, "--project"},
    {kAgent, {"--agent"}, true, true},
    {kModel, {"-m", "--model"}, true, true, "--model"},
    {kAccess, {"--access"}, true, true},
    {kHelp, {"-h", "--help"}, false, false, {}, true},
    {kAll, {"-a", "--all"}},
    {kJson, {"--json"}},
    {kEnable, {"--enable"}},
    {kDisable, {"--disable", "--disabled"}},
    {kFresh, {"--fresh"}},
    {kNoFresh, {"--no-fresh"}},
    {kThread, {"--thread"}, true, true},
    {kSchedule, {"--every", "--cron", "--at"}, true, true},
};

const base::OptionGrammar kGrammar{kOptions};

// Nothing when help was printed.
base::Result<std::optional<TaskOptions>> parse(const std::vector<std::string>& args, size_t from) {
  TaskOptions o;
  if (auto env = platform::get_env("MIRVANE_THREAD")) o.thread = base::parse_u64_decimal(*env);
  base::OptionReader reader(args, kGrammar, from);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) {
      o.positionals.push_back(std::move(item->word));
      continue;
    }
    if (item->kind == base::OptionItem::Kind::unknown_option)
      return with_usage(option_error_text(*item, "unknown option {arg}"));
    if (item->kind == base::OptionItem::Kind::missing_value)
      return base::Error(option_error_text(
          *item, {}, item->id == kThread ? "--thread needs a value" : "{option} needs a value"));
    switch (item->id) {
      case kHelp:
        print_out(std::string(kUsage) + "\n");
        return std::optional<TaskOptions>();
      case kAll: o.all = true; break;
      case kJson: o.json = true; break;
      case kEnable: o.enabled = true; break;
      case kDisable: o.enabled = false; break;
      case kFresh: o.fresh = true; break;
      case kNoFresh: o.fresh = false; break;
      case kThread: {
        auto n = base::parse_u64_decimal(*item->value);
        if (!n) return base::Error(core::i18n_translate_owned("--thread takes a number"));
        o.thread = *n;
        break;
      }
      case kSchedule:
        if (o.schedule) return base::Error(core::i18n_translate_owned("specify only one of --every, --cron, or --at"));
        o.schedule = std::make_pair(item->word.substr(2), std::move(*item->value));
        break;
      default: {
        const TextOption& option = kTextOptions[item->id];
        o.*(option.field) = std::move(item->value);
        if (option.creation_only) o.creation_only.push_back(item->name);
      }
    }
  }
  return std::optional<TaskOptions>(std::move(o));
}

std::string text_of(const codec::Value& v, std::string_view key, std::string fallback) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : fallback;
}

void set_text(codec::Value& p, std::string_view key, const std::optional<std::string>& v) {
  if (v) p.set(std::string(key), codec::Value(*v));
}

void set_flag(codec::Value& p, std::string_view key, const std::optional<bool>& v) {
  if (v) p.set(std::string(key), codec::Value(*v));
}

base::Status print_result(const base::Result<codec::Value>& r, bool json, const std::string& text) {
  if (!r.ok()) return r.error();
  if (json) return print_json(r.value());
  print_out(text + "\n");
  return base::ok_status();
}

base::Result<std::string> one_id(const TaskOptions& o, std::string_view usage) {
  if (o.positionals.size() != 1) return base::Error(core::i18n_translate_owned(usage));
  return o.positionals.front();
}

base::Status list(const TaskOptions& o) {
  auto r = core::task_ops_list(o.device, o.thread, o.all);
  if (!r.ok()) return r.error();
  if (o.json) return print_json(r.value());
  if (!r.value().is_array() || r.value().as_array().empty()) {
    print_out(core::i18n_translate_owned("No scheduled tasks.") + "\n");
    return base::ok_status();
  }
  std::string out;
  for (const auto& t : r.value().as_array()) out += task_row_text(t) + "\n";
  print_out(out);
  return base::ok_status();
}

base::Status create(const TaskOptions& o) {
  if (!o.title) return base::Error(core::i18n_translate_owned("--title is required"));
  if (!o.prompt) return base::Error(core::i18n_translate_owned("--prompt is required"));
  if (!o.schedule) return base::Error(core::i18n_translate_owned("one of --every, --cron, or --at is required"));
  codec::Value p = codec::Value::object();
  p.set("title", codec::Value(*o.title));
  p.set("prompt", codec::Value(*o.prompt));
  p.set("schedule_kind", codec::Value(o.schedule->first));
  p.set("schedule_expr", codec::Value(o.schedule->second));
  set_text(p, "timezone", o.timezone);
  if (o.thread) p.set("thread", codec::Value(*o.thread));
  if (o.target) {
    MIRVANE_TRY(target, core::parse_task_target(*o.target));
    p.set("target", std::move(target));
  }
  set_flag(p, "enabled", o.enabled);
  set_flag(p, "fresh", o.fresh);
  set_text(p, "project", o.project);
  set_text(p, "agent", o.agent);
  set_text(p, "model", o.model);
  set_text(p, "access", o.access);
  auto r = core::task_ops_create(o.device, p);
  // A thread that asked for more than its own access hears it was lowered.
  if (r.ok())
    if (auto lowered = core::lowered_access(r.value()))
      print_err(core::i18n_translate_fmt("access lowered to {access}, the calling thread's own",
                                         {{"access", *lowered}}) +
                "\n");
  return print_result(r, o.json, r.ok() ? "Created " + task_row_text(r.value()) : "");
}

base::Status update(const TaskOptions& o) {
  MIRVANE_TRY(id, one_id(o, "usage: mirvane tasks update <id> [options]"));
  // What a task runs on is fixed when it is created: say so rather than
  // report a change that did not happen.
  if (!o.creation_only.empty()) {
    std::string names;
    for (const auto& n : o.creation_only) {
      if (names.find(n) != std::string::npos) continue;
      names += (names.empty() ? "" : ", ") + n;
    }
    base::tell(core::i18n_translate_fmt("warning: tasks update cannot change {options}; ignored",
                                        {{"options", names}}));
  }
  codec::Value p = codec::Value::object();
  p.set("id", codec::Value(id));
  if (o.thread) p.set("thread", codec::Value(*o.thread));
  set_text(p, "title", o.title);
  set_text(p, "prompt", o.prompt);
  if (o.schedule) {
    p.set("schedule_kind", codec::Value(o.schedule->first));
    p.set("schedule_expr", codec::Value(o.schedule->second));
  }
  set_text(p, "timezone", o.timezone);
  set_flag(p, "enabled", o.enabled);
  set_flag(p, "fresh", o.fresh);
  auto r = core::task_ops_update(o.device, p);
  return print_result(r, o.json, r.ok() ? "Updated " + task_row_text(r.value()) : "");
}

}  // namespace

std::string task_row_text(const codec::Value& task) {
  const codec::Value* enabled = task.is_object() ? task.find("enabled") : nullptr;
  const bool paused = enabled && enabled->is_bool() && !enabled->as_bool();
  return text_of(task, "id", "") + "  [" + (paused ? "paused" : "enabled") + "]  " + text_of(task, "title", "") +
         "  (" + text_of(task, "schedule_label", "") + "; next: " + text_of(task, "next_run_local", "-") + ")";
}

base::Status run_tasks_command(const std::vector<std::string>& args) {
  static constexpr std::string_view kSubcommands[] = {"list", "create", "update", "delete", "run"};
  const SubcommandChoice choice = choose_subcommand(args, kSubcommands, "list");
  if (choice.help) {
    print_out(std::string(kUsage) + "\n");
    return base::ok_status();
  }
  if (choice.unknown)
    return with_usage(core::i18n_translate_fmt("unknown tasks subcommand '{name}'", {{"name", *choice.unknown}}));
  const std::string& sub = choice.sub;
  MIRVANE_TRY(parsed, parse(args, choice.from));
  if (!parsed) return base::ok_status();
  const TaskOptions& o = *parsed;
  if ((sub == "list" || sub == "create") && !o.positionals.empty())
    return with_usage(core::i18n_translate_fmt("unexpected argument '{arg}'", {{"arg", o.positionals.front()}}));
  if (sub == "list") return list(o);
  if (sub == "create") return create(o);
  if (sub == "update") return update(o);
  if (sub == "delete") {
    MIRVANE_TRY(id, one_id(o, "usage: mirvane tasks delete <id>"));
    return print_result(core::task_ops_delete(o.device, id, o.thread), o.json, "Deleted scheduled task " + id + ".");
  }
  MIRVANE_TRY(id, one_id(o, "usage: mirvane tasks run <id>"));
  return print_result(core::task_ops_run(o.device, id, o.thread), o.json, "Started scheduled task " + id + ".");
}

std::string tasks_usage_text() {
  return std::string(kUsage);
}

}  // namespace mirvane::cli
