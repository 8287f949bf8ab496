// Test support: one call to the local service of a child's homes, from the
// test process (its environment switched to the child's for the call).
#pragma once

#include "core/links/control_socket/control_client.h"
#include "scoped_env.h"
#include "serve_child.h"

#include <string>

namespace mirvane::testing {

inline base::Result<base::codec::Value> service_call_as(const ChildEnv& env, const std::string& method,
                                                        base::codec::Value params = base::codec::Value()) {
  ScopedEnv scoped;
  for (const char* name : {"MIRVANE_HOME", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    auto it = env.find(name);
    scoped.set(name, it == env.end() ? std::nullopt : it->second);
  }
  return core::local_service_call(method, params);
}

}  // namespace mirvane::testing
