// `workspaces`, `workspace` and `project`/`projects`.
#include "base/codec/members.h"
#include "cli/cli_output.h"
#include "cli/run_cli.h"
#include "cli/thread_cli.h"
#include "device_cli/project_folder.h"
#include "device_cli/service_call.h"
#include "device_cli/workspace_ops.h"
#include "core/model/i18n/i18n.h"

#include <filesystem>
#include <system_error>

namespace mirvane::cli {

namespace {

namespace codec = base::codec;
using core::i18n_translate_fmt;
using core::i18n_translate_owned;

// A path word as sent: unchanged for another device, else a local folder.
base::Result<std::string> project_path(const ThreadCliArgs& args, const std::string& word) {
  if (args.device) return word;
  MIRVANE_TRY(folder, core::resolve_project_folder(word));
  return folder.string();
}

base::Result<codec::Value> workspace_list(const ThreadCliArgs& args) {
  return core::device_call(args.device, "workspaces.list", codec::Value::object());
}

// A member that is missing or not a string reads as empty text.
std::string_view text_of(const codec::Value* v) {
  return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

// The workspaces of a reply that is an array; none otherwise.
const codec::Array& workspaces_of(const codec::Value& reply) {
  static const auto& none = *new codec::Array;
  return reply.is_array() ? reply.as_array() : none;
}

const codec::Array& projects_of(const codec::Value& ws) {
  static const auto& none = *new codec::Array;
  const codec::Value* p = ws.is_object() ? ws.find("projects") : nullptr;
  return p && p->is_array() ? p->as_array() : none;
}

base::Status cmd_workspaces(const ThreadCliArgs& args) {
  MIRVANE_TRY(reply, workspace_list(args));
  if (args.json) return print_json(reply);
  std::string out;
  for (const auto& ws : workspaces_of(reply)) {
    out += std::string(text_of(codec::member(ws, "title"))) + "  " + std::string(text_of(codec::member(ws, "id"))) +
           "\n";
    for (const auto& p : projects_of(ws)) out += "    " + std::string(text_of(&p)) + "\n";
  }
  print_out(out);
  return base::ok_status();
}

base::Status add_project(const ThreadCliArgs& args, const std::string& path_word,
                         codec::Value workspace, bool print_id) {
  MIRVANE_TRY(path, project_path(args, path_word));
  auto params = core::json_object({{"path", path}, {"workspace", std::move(workspace)}});
  MIRVANE_TRY(reply, core::device_call(args.device, "workspaces.add_project", params));
  if (!print_id) return print_json(reply);
  print_out(std::string(text_of(codec::member(reply, "id"))) + "\n");
  return base::ok_status();
}

base::Status cmd_project(const ThreadCliArgs& args) {
  const auto& pos = args.positionals;
  const std::string word = pos.empty() ? "list" : pos.front();
  if (word == "list" || word == "ls") {
    MIRVANE_TRY(reply, workspace_list(args));
    if (args.json) return print_json(reply);
    std::string out;
    for (const auto& ws : workspaces_of(reply))
      for (const auto& p : projects_of(ws))
        out += std::string(text_of(&p)) + "  [" + std::string(text_of(codec::member(ws, "title"))) + "]\n";
    print_out(out);
    return base::ok_status();
  }
  if (word == "add" || word == "remove" || word == "rm") {
    if (pos.size() < 2) return with_usage(args, i18n_translate_owned("project path is required"));
    if (word == "add") {
      codec::Value workspace;
      if (args.workspace) workspace = *args.workspace;
      else if (pos.size() > 2) workspace = pos[2];
      return add_project(args, pos[1], std::move(workspace), false);
    }
    MIRVANE_TRY(path, project_path(args, pos[1]));
    MIRVANE_TRY(record, core::workspace_ops_remove_project(args.device, path, args.workspace));
    return print_json(record);
  }
  if (word == "git") {
    std::string path;
    if (pos.size() > 1) {
      MIRVANE_TRY(resolved, project_path(args, pos[1]));
      path = std::move(resolved);
    } else if (args.device) {
      return base::Error(i18n_translate_owned("project path is required when --device is set"));
    } else {
      std::error_code ec;
      auto cwd = std::filesystem::current_path(ec);
      if (ec) return base::Error(ec.message());
      path = cwd.string();
    }
    MIRVANE_TRY(reply, core::device_call(args.device, "git.project", core::json_object({{"path", path}})));
    return print_json(reply);
  }
  return with_usage(args, i18n_translate_fmt("unknown project subcommand `{word}`", {{"word", word}}));
}

base::Status cmd_workspace(const ThreadCliArgs& args) {
  const auto& pos = args.positionals;
  if (pos.empty()) return with_usage(args, i18n_translate_owned("give a subcommand"));
  const std::string& word = pos.front();
  std::vector<std::string> rest(pos.begin() + 1, pos.end());
  if (word == "list" || word == "ls") {
    MIRVANE_TRY(reply, workspace_list(args));
    return print_json(reply);
  }
  if (word == "add") {
    if (rest.empty() || rest.size() > 2)
      return with_usage(args, i18n_translate_owned("give a project path and at most a workspace id"));
    codec::Value workspace;
    if (rest.size() == 2) workspace = rest[1];
    return add_project(args, rest[0], std::move(workspace), !args.json);
  }
  if (word == "create") {
    MIRVANE_TRY(title, join_required_text(args, rest, "a workspace name"));
    MIRVANE_TRY(record, core::workspace_ops_create(args.device, title));
    return print_json(record);
  }
  if (word == "rename" || word == "delete" || word == "rm") {
    if (rest.empty()) return with_usage(args, i18n_translate_owned("workspace id is required"));
    if (word == "rename") {
      std::vector<std::string> title_words(rest.begin() + 1, rest.end());
      MIRVANE_TRY(title, join_required_text(args, title_words, "a new name"));
      MIRVANE_TRY(record, core::workspace_ops_rename(args.device, rest[0], title));
      return print_json(record);
    }
    MIRVANE_TRY(reply, core::workspace_ops_delete(args.device, rest[0]));
    return print_json(reply);
  }
  return with_usage(args, i18n_translate_fmt("unknown workspace subcommand `{word}`", {{"word", word}}));
}

}  // namespace

base::Status run_workspace_cli(const ThreadCliArgs& args) {
  if (args.command == "workspaces") return cmd_workspaces(args);
  if (args.command == "workspace") return cmd_workspace(args);
  return cmd_project(args);
}

}  // namespace mirvane::cli
