/*
 * Answers three hub methods on the hub's stored state: one adds a folder to a workspace, two read
 * and write an agent's argument list. `hub_prefs_method` picks the handler by exact name. A
 * handler returns a text as its error; the two that write change the state, save it and only then
 * notify through `ctx`.
 */
#include "core/hub/actor/methods_prefs.h"

#include "base/codec/codec.h"
#include "base/codec/members.h"
#include "core/hub/actor/hub_save.h"
#include "core/model/lookup/workspace_lookup.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Null covers both a missing member and one that is not a text, so `"workspace":7` reads as if
// none was given. The pointer leads into `params` and is valid only while that lives.
const std::string* text_member(const codec::Value& params, std::string_view key) {
  const codec::Value* v = codec::member(params, key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// `path` (an existing folder of this device, absolute) joins the local
// workspace `workspace`, or the first local workspace.
HubReply add_project(HubActor& hub, const codec::Value& params, const HubCtx& ctx) {
  const std::string* path = text_member(params, "path");
  if (!path) return std::string("path is required");
  const std::filesystem::path folder(*path);
  std::error_code ec;
  // With `ec`, a missing or unreadable path counts as no directory instead of throwing.
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec))
    return fmt::format("{} is not a project directory on this device", *path);
  const std::string* wanted = text_member(params, "workspace");
  Workspace* target = nullptr;
  for (auto& w : hub.state.store.workspaces) {
    // A workspace with `device` set is skipped even when its id is the one asked for, so that
    // request ends in the error below.
    if (w.device || (wanted && w.id != *wanted)) continue;
    target = &w;
    break;
  }
  if (!target) return std::string("workspace is gone");
  workspace_add_project(*target, folder);
  // Encoded after the add, so the reply shows the new folder. If encoding fails, the error is
  // returned but the change stays.
  auto reply = codec::to_value(*target);
  save_desktop_changes(hub.state);
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::WorkspacesChanged));
  if (!reply.ok()) return reply.error().full();
  return std::move(reply).value();
}

codec::Value text_array(const std::vector<std::string>& list) {
  codec::Value out = codec::Value::array();
  for (const auto& s : list) out.push_back(codec::Value(s));
  return out;
}

// `args` as a list of texts; anything else counts as no arguments.
std::vector<std::string> args_of(const codec::Value& params) {
  std::vector<std::string> out;
  const codec::Value* v = codec::member(params, "args");
  if (!v || !v->is_array()) return out;
  for (const auto& item : v->as_array()) {
    // One item that is not a text drops the whole list: `["a",2]` gives no arguments, not `["a"]`.
    if (!item.is_string()) return {};
    out.push_back(item.as_string());
  }
  return out;
}

HubReply args_get(const HubActor& hub, const codec::Value& params) {
  const std::string* agent = text_member(params, "agent");
  if (!agent) return std::string("agent is required");
  const auto& map = hub.state.store.prefs.agent_args;
  auto it = map.find(*agent);
  codec::Value reply = codec::Value::object();
  reply.set("args", it == map.end() ? codec::Value::array() : text_array(it->second));
  return reply;
}

HubReply args_set(HubActor& hub, const codec::Value& params, const HubCtx& ctx) {
  const std::string* agent = text_member(params, "agent");
  if (!agent) return std::string("agent is required");
  auto args = args_of(params);
  auto& map = hub.state.store.prefs.agent_args;
  // An empty list is kept as no entry, which `args_get` answers with `[]`; a call without `args`
  // therefore clears what the agent had.
  if (args.empty()) map.erase(*agent);
  else map[*agent] = std::move(args);
  save_desktop_changes(hub.state);
  hub_touch(ctx);
  codec::Value reply = codec::Value::object();
  reply.set("ok", true);
  return reply;
}

}  // namespace

std::optional<HubReply> hub_prefs_method(HubActor& hub, std::string_view method,
                                         const codec::Value& params, const HubCtx& ctx) {
  if (method == "workspaces.add_project") return add_project(hub, params, ctx);
  if (method == "agents.args_get") return args_get(hub, params);
  if (method == "agents.args_set") return args_set(hub, params, ctx);
  return std::nullopt;
}

}  // namespace mirvane::core
