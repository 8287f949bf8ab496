// Test support: one call to the local service of a child's homes, from the
// test process (its environment switched to the child's for the call).
#pragma once

#include "core/links/control_socket/control_client.h"
#include "scoped_env.h"
#include "serve_child.h"

#include <string>

namespace mirvane::testing {

// The child's homes set in this process for one call, no thread named.
inline void use_child_homes(ScopedEnv& scoped, const ChildEnv& env) {
  for (const char* name : {"MIRVANE_HOME", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    auto it = env.find(name);
    scoped.set(name, it == env.end() ? std::nullopt : it->second);
  }
}

inline base::Result<base::codec::Value> service_call_as(const ChildEnv& env, const std::string& method,
                                                        base::codec::Value params = base::codec::Value()) {
  ScopedEnv scoped;
  use_child_homes(scoped, env);
  return core::local_service_call(method, params);
}

// A device method ("git.prepare", "threads.get", ...) on this machine's
// service, as the user: what the command line sends.
inline base::Result<base::codec::Value> device_method_as(const ChildEnv& env, const std::string& method,
                                                         const base::codec::Value& params) {
  ScopedEnv scoped;
  use_child_homes(scoped, env);
  scoped.set("MIRVANE_THREAD", std::nullopt);
  return core::device_rpc_call(std::nullopt, method, params, std::nullopt);
}

}  // namespace mirvane::testing
