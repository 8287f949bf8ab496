/*
 * Translates each connector operation into a params object and a method name for device_call, and
 * returns that call's result untouched. Required values are set directly, even when empty, while
 * optional ones go through two small helpers that decide whether the key appears at all. The
 * receiver can therefore tell a value that was left out from one that was given.
 */
#include "device_cli/connector_ops.h"

#include "device_cli/service_call.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Treats an empty text like an absent one: the key is not set. A text of blanks counts as given
// and is sent untrimmed.
void text(codec::Value& p, std::string_view key, const OptText& v) {
  if (v && !v->empty()) p.set(std::string(key), codec::Value(*v));
}

// Only absence drops the key. Zero is a given value, so a limit of 0 is sent as 0.
void count(codec::Value& p, std::string_view key, OptCount v) {
  if (v) p.set(std::string(key), codec::Value(*v));
}

}  // namespace

base::Result<codec::Value> connector_ops_list(const OptText& device) {
  return device_call(device, "connectors.list", codec::Value::object());
}

base::Result<codec::Value> connector_ops_connect(const OptText& device, const std::string& connector,
                                                 const OptText& connection_id) {
  codec::Value p = codec::Value::object();
  p.set("connector", codec::Value(connector));
  text(p, "connection_id", connection_id);
  return device_call(device, "connectors.connect", p);
}

base::Result<codec::Value> connector_ops_wait(const OptText& device, const std::string& session_id,
                                              const OptText& connector, OptCount timeout_secs) {
  codec::Value p = codec::Value::object();
  p.set("session_id", codec::Value(session_id));
  text(p, "connector", connector);
  count(p, "timeout_secs", timeout_secs);
  return device_call(device, "connectors.wait", p);
}

base::Result<codec::Value> connector_ops_access(const OptText& device, const std::string& connection_id) {
  codec::Value p = codec::Value::object();
  p.set("connection_id", codec::Value(connection_id));
  return device_call(device, "connectors.access", p);
}

// With no filter given, the params are an empty object, which is still sent.
base::Result<codec::Value> connector_ops_search_tools(const OptText& device, const OptText& query,
                                                      const OptText& connector, OptCount limit, OptCount offset) {
  codec::Value p = codec::Value::object();
  text(p, "query", query);
  text(p, "connector", connector);
  count(p, "limit", limit);
  count(p, "offset", offset);
  return device_call(device, "connectors.search_tools", p);
}

base::Result<codec::Value> connector_ops_describe_tool(const OptText& device, const std::string& name,
                                                       const OptText& connection_id) {
  codec::Value p = codec::Value::object();
  p.set("name", codec::Value(name));
  text(p, "connection_id", connection_id);
  return device_call(device, "connectors.describe_tool", p);
}

base::Result<codec::Value> connector_ops_call(const OptText& device, const std::string& name, codec::Value arguments,
                                              const OptText& connection_id, bool write) {
  codec::Value p = codec::Value::object();
  p.set("name", codec::Value(name));
  // Set whatever its kind, so a null value is sent as an explicit null.
  p.set("arguments", std::move(arguments));
  text(p, "connection_id", connection_id);
  // The write flag travels only as the choice of method and is not among the params. A caller that
  // passes the wrong flag therefore reaches the other method with otherwise identical params.
  return device_call(device, write ? "connectors.call_write" : "connectors.call_read", p);
}

}  // namespace mirvane::core
