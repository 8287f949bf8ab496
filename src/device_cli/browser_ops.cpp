/*
 * Packs typed arguments into a params object and passes it to device_call under a fixed method
 * name, whose result goes straight back to the caller. Nothing is checked or retried here.
 */
#include "device_cli/browser_ops.h"

#include "device_cli/service_call.h"

namespace mirvane::core {

namespace codec = base::codec;

// Sets all five keys on every call, so defaults are spelled out in the request instead of being
// left to the receiver. Only an absent mode or session is replaced: one that is present but empty
// is sent as "".
codec::Value browser_call_params(const std::string& action, codec::Value args, const std::optional<std::string>& mode,
                                 const std::optional<std::string>& session, bool include_images) {
  codec::Value p = codec::Value::object();
  p.set("action", codec::Value(action));
  p.set("args", std::move(args));
  p.set("mode", codec::Value(mode.value_or("auto")));
  p.set("session", codec::Value(session.value_or("default")));
  p.set("include_images", codec::Value(include_images));
  return p;
}

base::Result<codec::Value> browser_ops_call(const BrowserDevice& device, const std::string& action, codec::Value args,
                                            const std::optional<std::string>& mode,
                                            const std::optional<std::string>& session, bool include_images) {
  return device_call(device, "browser.call", browser_call_params(action, std::move(args), mode, session, include_images));
}

base::Result<codec::Value> browser_ops_install_host(const BrowserDevice& device, std::vector<std::string> extension_ids) {
  codec::Value p = codec::Value::object();
  // Turns each id into a codec value, keeping order and duplicates. An empty vector still sends
  // the key, with an empty array.
  p.set("extension_ids", codec::Value(codec::Array(extension_ids.begin(), extension_ids.end())));
  return device_call(device, "browser.install_host", p);
}

base::Result<codec::Value> browser_ops_stop(const BrowserDevice& device, const std::optional<std::string>& session) {
  codec::Value p = codec::Value::object();
  // Must be the same default as in browser_call_params, so that a stop without a session names the
  // one that calls without a session used.
  p.set("session", codec::Value(session.value_or("default")));
  return device_call(device, "browser.stop", p);
}

base::Result<codec::Value> browser_ops_status(const BrowserDevice& device) {
  return device_call(device, "browser.status", codec::Value::object());
}

base::Result<codec::Value> automation_ops_config(const BrowserDevice& device, codec::Value params) {
  return device_call(device, "automation.config", params);
}

}  // namespace mirvane::core
