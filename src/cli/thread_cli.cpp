#include "cli/thread_cli.h"

#include "cli/cli_output.h"
#include "cli/run_cli.h"
#include "device_cli/project_folder.h"
#include "device_cli/thread_id_text.h"
#include "device_cli/thread_ops.h"
#include "core/model/i18n/i18n.h"

#include <filesystem>
#include <system_error>

namespace mirvane::cli {

namespace {

using core::i18n_translate_fmt;
using core::i18n_translate_owned;

base::Error which_thread(const ThreadCliArgs& args) {
  return with_usage(args, i18n_translate_owned("which thread?"));
}

// The project `run` sends: a folder of that device as given, a local one
// resolved, this folder, or none for another device.
base::Result<std::optional<std::string>> run_project(const ThreadCliArgs& args) {
  if (args.project) {
    if (args.device) return std::optional<std::string>(*args.project);
    MIRVANE_TRY(folder, core::resolve_project_folder(*args.project));
    return std::optional<std::string>(folder.string());
  }
  if (args.device) return std::optional<std::string>();
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return base::Error(ec.message());
  return std::optional<std::string>(cwd.string());
}

// What a thread that asked for more access than its own is told.
std::string lowered_note(const std::string& access) {
  return i18n_translate_fmt("access lowered to {access}, the calling thread's own", {{"access", access}});
}

base::Status cmd_run(const ThreadCliArgs& args) {
  MIRVANE_TRY(prompt, join_required_text(args, args.positionals, "a prompt"));
  MIRVANE_TRY(project, run_project(args));
  core::StartOptions options{std::move(project), args.workspace, args.agent,
                             args.model,         args.effort,    args.access};
  MIRVANE_TRY(started, core::thread_ops_start(args.device, prompt, options));
  if (started.lowered_access) print_err(lowered_note(*started.lowered_access) + "\n");
  if (!args.wait) {
    if (args.json)
      return print_json(core::json_object({{"thread", started.id}, {"turn_id", started.turn_id}}));
    print_out(std::to_string(started.id) + "\n");
    return base::ok_status();
  }
  // With --json the document names the thread.
  if (!args.json)
    print_err(i18n_translate_fmt("thread {id}", {{"id", std::to_string(started.id)}}) + "\n");
  return wait_and_print(args, started.id, started.turn_id);
}

base::Status cmd_say(const ThreadCliArgs& args) {
  if (args.positionals.empty()) return which_thread(args);
  MIRVANE_TRY(id, core::parse_thread_id(args.positionals.front()));
  std::vector<std::string> words(args.positionals.begin() + 1, args.positionals.end());
  MIRVANE_TRY(text, join_required_text(args, words, "a message"));
  MIRVANE_TRY(turn_id, core::thread_ops_send(args.device, id, text));
  if (!args.wait) return base::ok_status();
  return wait_and_print(args, id, turn_id);
}

base::Status cmd_stop(const ThreadCliArgs& args, const std::string& word) {
  MIRVANE_TRY(id, core::parse_thread_id(word));
  MIRVANE_TRY(reply, core::thread_ops_stop(args.device, id));
  (void)reply;
  return base::ok_status();
}

// `approve` and `thread approve`: the thread, request id and decision.
base::Status cmd_approve(const ThreadCliArgs& args, size_t first, bool from_thread_word) {
  const size_t count = args.positionals.size() - first;
  if (count != 3)
    return with_usage(args, i18n_translate_owned("give the thread, the request id and "
                                                 "allow, allow_session or deny"));
  const std::string& request_id = args.positionals[first + 1];
  const std::string& decision = args.positionals[first + 2];
  MIRVANE_TRY(id, core::parse_thread_id(args.positionals[first]));
  MIRVANE_TRY(reply, core::thread_ops_approve(args.device, id, request_id, decision));
  if (args.json) return print_json(reply);
  if (from_thread_word)
    print_out(i18n_translate_fmt("approved {request} ({decision})",
                                 {{"request", request_id}, {"decision", decision}}) +
              "\n");
  else
    print_out(i18n_translate_fmt("resolved {request}: {decision}",
                                 {{"request", request_id}, {"decision", decision}}) +
              "\n");
  return base::ok_status();
}

base::Status cmd_thread(const ThreadCliArgs& args) {
  if (args.positionals.empty()) return run_thread_view_cli(args);
  const std::string& word = args.positionals.front();
  if (word == "list" || word == "ls" || word == "show") return run_thread_view_cli(args);
  if (word == "approve") return cmd_approve(args, 1, true);
  const bool known = word == "stop" || word == "delete" || word == "rm" || word == "configure" ||
                     word == "config";
  if (!known)
    return with_usage(args, i18n_translate_fmt("unknown thread subcommand `{word}`", {{"word", word}}));
  if (args.positionals.size() < 2)
    return with_usage(args, i18n_translate_owned("thread id is required"));
  const std::string& thread_word = args.positionals[1];
  if (word == "stop") return cmd_stop(args, thread_word);
  MIRVANE_TRY(id, core::parse_thread_id(thread_word));
  if (word == "delete" || word == "rm") {
    MIRVANE_TRY(reply, core::thread_ops_delete(args.device, id));
    if (args.json) return print_json(reply);
    print_out(i18n_translate_fmt("deleted thread {id}", {{"id", std::to_string(id)}}) + "\n");
    return base::ok_status();
  }
  core::ThreadSettings settings{args.model, args.effort, args.access, args.title};
  MIRVANE_TRY(reply, core::thread_ops_configure(args.device, id, settings));
  if (args.json) return print_json(reply);
  print_out(i18n_translate_fmt("configured thread {id}", {{"id", std::to_string(id)}}) + "\n");
  // An agent thread sets at most its own access: say what it got instead.
  if (auto lowered = core::lowered_access(reply)) print_out(lowered_note(*lowered) + "\n");
  return base::ok_status();
}

}  // namespace

base::Status run_thread_cli(const std::vector<std::string>& words) {
  MIRVANE_TRY(args, parse_thread_cli_args(words));
  const std::string& c = args.command;
  if (c == "threads" || c == "show" || c == "watch") return run_thread_view_cli(args);
  if (c == "thread") return cmd_thread(args);
  if (c == "run") return cmd_run(args);
  if (c == "say") return cmd_say(args);
  if (c == "stop") {
    if (args.positionals.empty()) return which_thread(args);
    return cmd_stop(args, args.positionals.front());
  }
  if (c == "approve") return cmd_approve(args, 0, false);
  if (c == "workspaces" || c == "workspace" || c == "project" || c == "projects")
    return run_workspace_cli(args);
  return with_usage(args, i18n_translate_owned("unknown command"));
}

}  // namespace mirvane::cli
