#include "core/hub/setup/hub_methods.h"

#include "base/codec/codec.h"
#include "core/hub/actor/caller_gate.h"
#include "core/hub/actor/delegation_record.h"
#include "core/hub/bots/methods_bots.h"
#include "core/hub/tasks/methods_tasks.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/methods_caller.h"
#include "core/hub/actor/methods_computer.h"
#include "core/hub/actor/methods_prefs.h"
#include "core/hub/runs/methods_threads.h"
#include "core/hub/migration/record_import.h"
#include "core/links/inbox/method_table.h"
#include "core/model/threads/thread_files.h"
#include "core/model/lookup/workspace_lookup.h"


namespace mirvane::core {

namespace codec = base::codec;

namespace {

// This device's workspaces, as other devices and the command line read
// them.
HubReply local_workspaces(const HubState& state) {
  std::vector<Workspace> local;
  for (const auto& w : state.store.workspaces)
    if (!w.device) local.push_back(w);
  auto v = codec::to_value(local);
  if (!v.ok()) return v.error().full();
  return std::move(v).value();
}

}  // namespace

HubReply handle_action(HubActor& hub, std::string_view method, codec::Value params,
                       const HubCaller& caller, const HubCtx& ctx) {
  // The method table says which names the hub serves, and by which handler.
  const auto side = hub_side(method);
  const HubRoute route = side ? side->route : HubRoute::none;
  if (route == HubRoute::none) return unknown_method(method);
  // The service's own questions, answered before the gate.
  if (route == HubRoute::caller_access) return caller_access(hub.state, params);
  if (route == HubRoute::caller_judge) return caller_judge(hub.state, caller, params);
  // Calls made on behalf of an agent thread pass the caller gate first.
  const CallerVerdict verdict = caller_gate(hub.state, caller, method, params);
  if (auto refused = caller_gate_refusal(verdict)) return *std::move(refused);
  if (auto refused = hub_note_delegation(hub.state, caller, method, params)) return *std::move(refused);
  std::optional<HubReply> served;
  switch (route) {
    case HubRoute::tasks: return hub_task_method(hub, method, params, caller, verdict, ctx);
    case HubRoute::bots: served = hub_bot_method(hub, method, params, verdict, caller, ctx); break;
    case HubRoute::workspaces_list: return local_workspaces(hub.state);
    case HubRoute::ssh_import: return hub_ssh_import(hub, params, verdict, ctx);
    case HubRoute::prefs: served = hub_prefs_method(hub, method, params, ctx); break;
    case HubRoute::computer: served = computer_method(method, params); break;
    case HubRoute::threads: return hub_thread_method(hub, method, std::move(params), verdict, caller, ctx);
    case HubRoute::none:
    case HubRoute::caller_access:
    case HubRoute::caller_judge: break;
  }
  // A row whose family does not have the name is still nobody's.
  if (served) return *std::move(served);
  return unknown_method(method);
}

}  // namespace mirvane::core
