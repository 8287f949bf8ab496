#include "zorbel/daemon/machine_methods.h"

#include "zorbel/base_names.h"
#include "zorbel/computer/computer_call.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/calls/tool_checks.h"
#include "zorbel/daemon/tool_methods.h"
#include "zorbel/machine/execution_output.h"
#include "zorbel/machine/executions.h"
#include "zorbel/machine/machine_method.h"
#include "zorbel/machine/tool_catalog.h"

namespace zorbel {

using mirvane::base::codec::Value;

boost::asio::awaitable<Result<Value>> machine_method(std::shared_ptr<DaemonState> state,
                                                     std::string method, Value params,
                                                     RequestOrigin origin) {
  if (method == "computer.resolve")
    co_return co_await computer_resolve(state->computer, state->config_snapshot(),
                                        std::move(origin), std::move(params));
  if (method == "computer.permissions")
    co_return co_await computer_permissions(state->computer, state->config_snapshot(),
                                            std::move(origin), std::move(params));
  bool gated = method == "exec" || method == "exec.start" || method == "exec.read" ||
               method == "exec.cancel" || method.rfind("fs.", 0) == 0;
  if (gated) {
    auto allowed = link_access_allows(state->config_snapshot(), origin, method);
    if (!allowed.ok()) co_return std::move(allowed).error();
  }
  auto& executions = state->machine.executions;
  if (method == "exec")
    co_return co_await exec_run(executions, std::move(params),
                                link_app_name(state->config_snapshot(), origin), origin.link());
  if (method == "exec.start")
    co_return exec_start(executions, std::move(params),
                         link_app_name(state->config_snapshot(), origin), origin.link());
  if (method == "exec.read") co_return co_await exec_read(executions, std::move(params), origin.link());
  if (method == "exec.cancel") co_return exec_cancel(executions, params, origin.link());
  if (method.rfind("fs.", 0) == 0) {
    // One file change at a time in the whole daemon.
    std::optional<AsyncMutex::Guard> held;
    if (method == "fs.edit" || method == "fs.write") held.emplace(co_await state->machine.file_write_lock.lock());
    co_return co_await handle_machine_method(state->config_snapshot(), origin.link(), std::move(method),
                                             std::move(params), origin.files_guarded());
  }
  if (method == "tools.list")
    co_return machine_tools_catalog(state->config_snapshot(), origin, params);
  if (method == "tools.call") co_return co_await tools_call(state, std::move(params), origin);
  if (method == "tools.approve")
    co_return co_await tools_approve(state, std::move(params), origin);
  if (method == "computer.stop") co_return computer_stop_session(state->computer, origin, params);
  if (method == "computer.reset") co_return computer_reset_session(state->computer, origin, params);
  co_return Error("unknown method `" + method + "`");
}

}  // namespace zorbel
