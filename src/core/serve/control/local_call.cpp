#include "core/serve/control/local_call.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "core/serve/dispatch/device_dispatch.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Empties the values of the `env` entries of an agent configuration, keeping
// the names.
void blank_env_values(codec::Value& config) {
  codec::Value* env = config.is_object() ? config.find("env") : nullptr;
  if (!env || !env->is_array()) return;
  for (auto& e : env->as_array()) {
    if (e.is_object()) {
      if (codec::Value* v = e.find("value"); v && v->is_string()) *v = codec::Value("");
    } else if (e.is_array() && e.as_array().size() == 2 && e.as_array()[1].is_string()) {
      e.as_array()[1] = codec::Value("");
    }
  }
}

}  // namespace

asio::awaitable<base::Result<codec::Value>> call_local(std::string method, codec::Value params,
                                                       HubCaller caller) {
  // Who may call it is the method table's (handle_device_method).
  const bool config_get = method == "agents.config_get";
  DeviceCaller who{false, caller};
  auto done = co_await handle_device_method(std::move(method), std::move(params), who);
  // The agents' environment values are API keys: not for agent threads.
  if (caller.thread && config_get && done.ok()) blank_env_values(done.value());
  co_return done;
}

asio::awaitable<base::Result<std::string>> call_local_json(std::string method, codec::Value params,
                                                           HubCaller caller) {
  // What an agent thread may not read is taken out of the value first.
  if (caller.thread && method == "agents.config_get") {
    auto done = co_await call_local(std::move(method), std::move(params), caller);
    if (!done.ok()) co_return std::move(done).error();
    co_return codec::to_json(done.value());
  }
  DeviceCaller who{false, caller};
  auto done = co_await handle_device_method_json(std::move(method), std::move(params), who);
  co_return done;
}

}  // namespace mirvane::core
