#include "cli/tasks_cmd.h"

#include "base/ascii.h"
#include "base/diag.h"
#include "cli/cli_output.h"
#include "cli/cli_values.h"
#include "device_cli/service_call.h"
#include "device_cli/task_ops.h"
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

struct ValueOption {
  std::string_view name;       // as typed
  std::string_view long_name;  // in messages
  TextField field;
  bool creation_only = false;
};

const ValueOption kValueOptions[] = {
    {"-d", "--device", &TaskOptions::device},        {"--device", "--device", &TaskOptions::device},
    {"--title", "--title", &TaskOptions::title},     {"--prompt", "--prompt", &TaskOptions::prompt},
    {"--timezone", "--timezone", &TaskOptions::timezone}, {"--tz", "--timezone", &TaskOptions::timezone},
    {"--target", "--target", &TaskOptions::target, true},
    {"-p", "--project", &TaskOptions::project, true}, {"--project", "--project", &TaskOptions::project, true},
    {"--agent", "--agent", &TaskOptions::agent, true},
    {"-m", "--model", &TaskOptions::model, true},     {"--model", "--model", &TaskOptions::model, true},
    {"--access", "--access", &TaskOptions::access, true},
};

// Nothing when help was printed.
base::Result<std::optional<TaskOptions>> parse(const std::vector<std::string>& args, size_t from) {
  TaskOptions o;
  if (auto env = platform::get_env("MIRVANE_THREAD")) o.thread = base::parse_u64_decimal(*env);
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      print_out(std::string(kUsage) + "\n");
      return std::optional<TaskOptions>();
    }
    if (a == "-a" || a == "--all") { o.all = true; continue; }
    if (a == "--json") { o.json = true; continue; }
    if (a == "--enable") { o.enabled = true; continue; }
    if (a == "--disable" || a == "--disabled") { o.enabled = false; continue; }
    if (a == "--fresh") { o.fresh = true; continue; }
    if (a == "--no-fresh") { o.fresh = false; continue; }
    if (a == "--thread" || a.starts_with("--thread=")) {
      std::string value;
      if (a == "--thread") {
        if (i + 1 >= args.size()) return base::Error(core::i18n_translate_owned("--thread needs a value"));
        value = args[++i];
      } else {
        value = a.substr(9);
      }
      auto n = base::parse_u64_decimal(value);
      if (!n) return base::Error(core::i18n_translate_owned("--thread takes a number"));
      o.thread = *n;
      continue;
    }
    if (a == "--every" || a == "--cron" || a == "--at") {
      if (i + 1 >= args.size()) return base::Error(core::i18n_translate_fmt("{option} needs a value", {{"option", a}}));
      if (o.schedule) return base::Error(core::i18n_translate_owned("specify only one of --every, --cron, or --at"));
      o.schedule = std::make_pair(a.substr(2), args[++i]);
      continue;
    }
    const ValueOption* option = nullptr;
    for (const auto& v : kValueOptions)
      if (v.name == a) option = &v;
    if (option) {
      if (i + 1 >= args.size())
        return base::Error(core::i18n_translate_fmt("{option} needs a value", {{"option", option->long_name}}));
      o.*(option->field) = args[++i];
      if (option->creation_only) o.creation_only.emplace_back(option->long_name);
      continue;
    }
    if (!a.empty() && a.front() == '-') return with_usage(core::i18n_translate_fmt("unknown option {arg}", {{"arg", a}}));
    o.positionals.push_back(a);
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
    base::diag(core::i18n_translate_fmt("warning: tasks update cannot change {options}; ignored",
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
  std::string sub = "list";
  size_t from = 1;
  if (args.size() > 1) {
    const std::string& word = args[1];
    if (word == "-h" || word == "--help") {
      print_out(std::string(kUsage) + "\n");
      return base::ok_status();
    }
    if (word == "list" || word == "create" || word == "update" || word == "delete" || word == "run") {
      sub = word;
      from = 2;
    } else if (word.empty() || word.front() != '-') {
      return with_usage(core::i18n_translate_fmt("unknown tasks subcommand '{name}'", {{"name", word}}));
    }
  }
  MIRVANE_TRY(parsed, parse(args, from));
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
