#include "zorbel/daemon/dispatch.h"

#include "zorbel/base_names.h"
#include "zorbel/daemon/admin_methods.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/daemon/machine_methods.h"
#include "zorbel/daemon/session_methods.h"

#include <array>

namespace zorbel {

using mirvane::base::codec::Value;

namespace {

using F = MethodFamily;

constexpr std::array<MethodInfo, 35> kMethods = {{
    {"ping", false, F::admin},
    {"exec", false, F::machine},
    {"gc.run", true, F::admin},
    {"fs.read", false, F::machine},
    {"fs.edit", false, F::machine},
    {"fs.write", false, F::machine},
    {"exec.read", false, F::machine},
    {"hub.reload", true, F::admin},
    {"env.reload", true, F::admin},
    {"tools.list", false, F::machine},
    {"tools.call", false, F::machine},
    {"exec.start", false, F::machine},
    {"agents.list", false, F::admin},
    {"session.get", false, F::session},
    {"exec.cancel", false, F::machine},
    {"machine.info", false, F::admin},
    {"session.warm", false, F::session},
    {"session.list", false, F::session},
    {"agents.models", false, F::admin},
    {"daemon.status", false, F::admin},
    {"daemon.update", false, F::admin},
    {"session.abort", false, F::session},
    {"session.close", false, F::session},
    {"tools.approve", false, F::machine},
    {"computer.stop", false, F::machine},
    {"session.create", false, F::session},
    {"session.prompt", false, F::session},
    {"computer.reset", false, F::machine},
    {"daemon.shutdown", true, F::admin},
    {"session.approve", false, F::session},
    {"session.history", false, F::session},
    {"computer.resolve", false, F::machine},
    {"session.configure", false, F::session},
    {"session.upload_file", false, F::upload},
    {"computer.permissions", false, F::machine},
}};

Error unknown_method(const std::string& method) {
  return Error("unknown method `" + method + "`");
}

}  // namespace

const MethodInfo* daemon_method_find(std::string_view method) {
  for (const auto& m : kMethods)
    if (m.name == method) return &m;
  return nullptr;
}

boost::asio::awaitable<Result<Value>> zorbel_dispatch_request(std::shared_ptr<DaemonState> state,
                                                              std::string method, Value params,
                                                              RequestOrigin origin) {
  const MethodInfo* info = daemon_method_find(method);
  if (info == nullptr || (info->local_only && !origin.is_local()))
    co_return unknown_method(method);
  if (!origin.is_local()) {
    if (auto refused = hub_link_refusal(state->config_snapshot(), origin))
      co_return std::move(*refused);
  }
  switch (info->family) {
    case F::admin:
      co_return co_await admin_method(*state, method, params, origin);
    case F::session:
      co_return co_await session_method(state, method, std::move(params), origin);
    case F::upload: {
      auto allowed = link_access_allows(state->config_snapshot(), origin, method);
      if (!allowed.ok()) co_return std::move(allowed).error();
      co_return co_await daemon_session_upload_file(state, std::move(params), origin);
    }
    case F::machine:
      co_return co_await machine_method(state, method, std::move(params), origin);
  }
  co_return unknown_method(method);
}

}  // namespace zorbel
