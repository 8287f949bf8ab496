#include "zorbel/daemon/machine_methods.h"

#include "zorbel/daemon/link_access.h"
#include "zorbel/daemon/tool_checks.h"

namespace zorbel {

using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::codec::Value;

boost::asio::awaitable<Result<Value>> machine_method(std::shared_ptr<DaemonState> state,
                                                     std::string method, Value,
                                                     RequestOrigin origin) {
  if (method == "computer.resolve" || method == "computer.permissions")
    co_return computer_unsupported_error();
  bool gated = method == "exec" || method == "exec.start" || method == "exec.read" ||
               method == "exec.cancel" || method.rfind("fs.", 0) == 0;
  if (gated) {
    auto allowed = link_access_allows(state->config_snapshot(), origin, method);
    if (!allowed.ok()) co_return std::move(allowed).error();
  }
  // The machine tools are not part of this build yet.
  co_return Error("unknown method `" + method + "`");
}

}  // namespace zorbel
