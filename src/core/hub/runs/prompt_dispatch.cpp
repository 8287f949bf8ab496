#include "core/hub/runs/prompt_dispatch.h"

#include "base/diag.h"
#include "core/links/agents/automation_mcp.h"
#include "core/links/agents/catalog_helpers.h"
#include "core/links/agents/mcp_entries.h"
#include "core/hub/bot_state/bot_context.h"
#include "core/hub/actor/delegation_record.h"
#include "core/hub/actor/hub_live.h"
#include "core/hub/runs/forward_thread_op.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/runs/hub_cloud_turn.h"
#include "core/hub/bot_state/member_settings.h"
#include "core/hub/runs/prompt_context_inputs.h"
#include "core/hub/runs/prompt_run.h"
#include "core/hub/runs/session_prepare.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"
#include "core/model/threads/handoff.h"
#include "core/model/threads/text.h"
#include "core/model/threads/thread_activity.h"
#include "core/model/threads/thread_files.h"
#include "core/model/threads/thread_paths.h"
#include "core/links/zorbel_bridge/client.h"
#include "platform/env/env.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The program's tasks server for a new session of an agent that takes it on
// the command line: it speaks to peers under the thread's peer name (its
// bot's name, else the agent id), and offers the browser tools to Claude
// Code when browser automation is on. The connectors flag is set by the
// session task, off the hub's thread.
std::optional<TasksMcpOptions> session_tasks_mcp(const HubState& s, const Thread& t) {
  auto kind = agent_protocol_of(t.agent);
  if (kind != zorbel::ProtocolKind::claude && kind != zorbel::ProtocolKind::codex) return std::nullopt;
  auto exe = platform::current_executable();
  if (!exe.ok()) return std::nullopt;
  TasksMcpOptions o;
  o.protocol = *kind;
  o.executable = path_lossy(exe.value());
  if (auto home = platform::env("MIRVANE_HOME")) o.app_home_var = utf8_lossy(*home);
  o.thread_id = t.id;
  o.access = t.access;
  o.from_name = thread_peer_name(s, t);
  if (*kind == zorbel::ProtocolKind::claude) {
    const AutomationSwitches switches = automation_switches();
    o.with_browser = switches.browser_use || switches.headless_browser;
  }
  o.delegation = hub_thread_delegation(s, t.id);
  return o;
}

// The user's own launch arguments for the agent.
std::vector<std::string> session_user_args(const HubState& s, const Thread& t) {
  if (auto it = s.store.prefs.agent_args.find(t.agent); it != s.store.prefs.agent_args.end())
    return it->second;
  return {};
}

// This device's agents are being found and no list of them has arrived
// yet: a first listing, or another try after a failed one.
bool local_agents_pending(const HubState& s) {
  if (!s.agents_in_flight.count(std::nullopt)) return false;
  auto it = s.agents.find(std::nullopt);
  return it == s.agents.end() || !std::holds_alternative<std::vector<zorbel::AgentInfo>>(it->second);
}

// A handle for the prompt's session: the reusable one, else a new one
// prepared beside the hub.
SessionHandle session_for_prompt(HubState& s, const HubCtx& ctx, std::uint64_t thread,
                                 std::optional<std::string> existing, bool fresh,
                                 const std::string& turn_id) {
  if (existing) return {std::move(*existing)};
  const Thread* t = hub_state_thread(s, thread);
  if (!t) return {SessionHandle::Failure{"thread is gone"}};
  if (t->bot && t->agent.empty())
    return {SessionHandle::Failure{i18n_translate_owned("Agents unavailable")}};
  SessionRequest req;
  req.thread = thread;
  req.name = fmt::format("mirvane:{}:{}", thread, t->agent);
  if (fresh) req.name += ":" + turn_id;
  else if (t->session_epoch) req.name += ":" + *t->session_epoch;
  if (fresh) {
    if (auto* it = hub_run_get(s, thread, &ThreadRun::session))
      req.previous = PreviousSession{it->session_id, it->device};
    req.new_epoch = turn_id;
  }
  req.folder_request = t->machine && !t->project;
  const Thread* parent = t->member_of ? hub_state_thread(s, *t->member_of) : nullptr;
  req.settings.agent = t->agent;
  req.settings.access = t->access;
  req.settings.model = t->model;
  req.settings.effort = t->effort;
  req.settings.cwd = session_work_dir(*t, parent);
  if (!fresh)
    if (auto it = t->native_ids.find(t->agent); it != t->native_ids.end()) req.settings.resume = it->second;
  req.settings.extra_args = session_user_args(s, *t);
  req.tasks_mcp = session_tasks_mcp(s, *t);
  req.settings.delegation = hub_thread_delegation(s, t->id);
  req.project = t->project;
  req.worktree = t->worktree;
  req.start_branch = t->start_branch;
  req.device = t->machine;
  return {spawn_session_task(ctx, std::move(req))};
}

}  // namespace

std::optional<std::string> hub_thread_machine(const HubState& state, std::uint64_t thread) {
  const Thread* t = hub_state_thread(state, thread);
  if (!t || !t->machine) return std::nullopt;
  const std::string& m = *t->machine;
  if (m.size() >= 4 && starts_with(m, "ssh:")) {
    if (ssh_device_has_core(m)) return m;
    return std::nullopt;
  }
  return m;
}

std::optional<std::string> thread_session_for(const HubState& state, std::uint64_t thread) {
  const Thread* t = hub_state_thread(state, thread);
  auto* it = hub_run_get(state, thread, &ThreadRun::session);
  if (!t || !it) return std::nullopt;
  if (it->agent != t->agent || it->device != t->machine) return std::nullopt;
  return it->session_id;
}

std::optional<std::filesystem::path> session_work_dir(const Thread& t, const Thread* parent) {
  if (t.project) {
    if (!t.worktree) return t.project;
    if (t.machine) return std::nullopt;
    return worktree_rebase_path(*t.worktree, *t.project);
  }
  if (t.machine) return std::nullopt;
  std::optional<std::filesystem::path> dir;
  if (t.member_of && parent) dir = thread_work_dir(*parent);
  if (!dir) dir = app_threads_dir(t.id);
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) {
    base::diag(fmt::format("cannot create {}: {}", path_lossy(*dir), ec.message()));
    return std::nullopt;
  }
  return dir;
}

void dispatch_prompt(HubState& s, const HubCtx& ctx, std::uint64_t thread, bool steer) {
  // 1. A thread of another device is dispatched there.
  if (auto device = hub_thread_machine(s, thread)) {
    if (steer) {
      codec::Value params = codec::Value::object();
      params.set("id", codec::Value(thread));
      params.set("steer", codec::Value(true));
      forward_thread_operation(ctx, thread, *device, "threads.dispatch", std::move(params));
    }
    return;
  }
  // 3. Steer into the running turn, or wait for it to end.
  std::string mode = "queue";
  if (s.running.count(thread)) {
    if (!steer || !hub_can_steer(s, thread)) return;
    mode = "steer";
  }
  // 4. One prompt at a time.
  auto* qit = hub_run_get(s, thread, &ThreadRun::pending);
  if (!qit || qit->empty()) return;
  if (!std::holds_alternative<PromptState::Waiting>(qit->front().state.state)) return;
  // 5. A fresh prompt waits for the thread's background tasks. A thread
  // marked for a new session starts one as a fresh prompt does.
  const bool reset = mode == "queue" && hub_run_flag(s, thread, &ThreadRun::session_reset);
  const bool fresh = mode == "queue" && (qit->front().message.fresh || reset);
  if (fresh) {
    auto* bg = hub_run_get(s, thread, &ThreadRun::background);
    if (bg && background_task_running(*bg)) return;
  }
  // 6.
  if (!hub_state_thread(s, thread)) return;
  // A bot served by the cloud-agent service answers by its own turn.
  if (mode == "queue" && hub_dispatch_cloud_prompt(s, ctx, thread)) {
    hub_touch(ctx);
    return;
  }
  // 8. A bot's member thread takes its chat's agent settings first; a
  // bot's thread made before the bot had an agent takes the bot's.
  bool synced = mode == "queue" && member_sync_settings(s.store.threads, thread);
  if (mode == "queue" && hub_bot_thread_take_agent(s, thread)) synced = true;
  // 9.
  const Thread* t = hub_state_thread(s, thread);
  if (!t) return;
  // A bot's thread still without an agent waits while this device's agents
  // are being found: their arrival gives the bot one and dispatches again.
  if (mode == "queue" && t->bot && t->agent.empty() && !t->machine && local_agents_pending(s)) return;
  // 10. What happened while the agent was away.
  std::optional<std::string> handoff;
  if (mode == "queue" && !fresh) handoff = build_handoff_context(*t);
  // 11. The session to reuse; none once the settings changed under it. A
  // member marked for a new session works in the folder of its chat now.
  if (reset) {
    hub_run(s, thread).session_reset = false;
    hub_member_follow_chat_folder(s, thread);
  }
  std::optional<std::string> reusable;
  if (!fresh) reusable = thread_session_for(s, thread);
  const bool had_session = reusable.has_value();
  if (synced && !fresh) {
    hub_run_reset(s, thread, &ThreadRun::session);
    reusable.reset();
  }
  // 12. A new session of this device starts with the context blocks.
  std::string prefix;
  if (mode == "queue" && !had_session && !t->machine) prefix = hub_context_blocks(s, *t);
  // 13. A bot's new session starts with its briefing.
  if (mode == "queue" && !had_session) prefix += hub_bot_context(s, *t);
  // 14.
  if (handoff) prefix += *handoff;
  // 15. Mark the prompt sent.
  auto& front = qit->front();
  front.state.state = PromptState::Sending{};
  PromptRun run;
  run.thread = thread;
  run.turn_id = front.turn_id;
  run.message = front.message;
  run.device = t->machine;
  run.prefix = std::move(prefix);
  run.mode = mode;
  // A settings change sent to the reused session goes in before the prompt.
  if (reusable) run.settings_sent = std::exchange(filled(hub_run(s, thread).session).settings_sent, nullptr);
  // 16-17.
  run.session = session_for_prompt(s, ctx, thread, std::move(reusable), fresh, run.turn_id);
  spawn_prompt_run(ctx, std::move(run));
  // 18.
  hub_touch(ctx);
}

}  // namespace mirvane::core
