#include "core/hub/actor/hub_ops.h"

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
#include "core/model/threads/thread_files.h"
#include "core/model/threads/workspace_lookup.h"


namespace mirvane::core {

namespace codec = base::codec;

HubReply handle_action(HubActor& hub, std::string_view method, codec::Value params,
                       const HubCaller& caller, const HubCtx& ctx) {
  if (method == "caller.access") return caller_access(hub.state, params);
  if (method == "caller.judge") return caller_judge(hub.state, caller, params);
  // Calls made on behalf of an agent thread pass the caller gate first.
  const CallerVerdict verdict = caller_gate(hub.state, caller, method, params);
  if (auto refused = caller_gate_refusal(verdict)) return *std::move(refused);
  if (auto refused = hub_note_delegation(hub.state, caller, method, params)) return *std::move(refused);
  if (method.rfind("tasks.", 0) == 0) return hub_task_method(hub, method, params, caller, verdict, ctx);
  if (auto r = hub_bot_method(hub, method, params, verdict, caller, ctx)) return *std::move(r);
  if (method == "workspaces.list") {
    // This device's workspaces, as other devices and the command line read
    // them.
    std::vector<Workspace> local;
    for (const auto& w : hub.state.store.workspaces)
      if (!w.device) local.push_back(w);
    auto v = codec::to_value(local);
    if (!v.ok()) return v.error().full();
    return std::move(v).value();
  }
  if (method == "ssh.import") return hub_ssh_import(hub, params, verdict, ctx);
  if (auto r = hub_prefs_method(hub, method, params, ctx)) return *std::move(r);
  if (auto reply = computer_method(method, params)) return *std::move(reply);
  // Every other name, known or not, takes the thread path: an unknown name
  // is told apart only once its thread was found here.
  return hub_thread_method(hub, method, std::move(params), verdict, ctx);
}

}  // namespace mirvane::core
