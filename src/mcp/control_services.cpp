// The services of a running server: requests go to this machine's
// background service over its local control channel, naming the thread the
// server acts for so that the service judges them as that thread's.
#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/utf8.h"
#include "core/control/control_client.h"
#include "core/db/app_db.h"
#include "core/db/integrations.h"
#include "core/paths.h"
#include "mcp/initialize.h"
#include "mcp/services.h"

#include <filesystem>

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

// Long enough for the service's own waits (a connector authorization, a
// browser step); the tool waits of this server poll instead.
constexpr auto kCallLimit = std::chrono::seconds(130);

// {"token":…,"thread":…,"cmd":…[,"device":…,"method":…,"params":…]}
base::Result<std::string> control_line(const core::ControlSocket& ep,
                                       std::optional<uint64_t> thread, std::string_view cmd,
                                       const Device* device, std::string_view method,
                                       const codec::Value* params) {
  codec::TextWriter w;
  w.begin_object();
  w.key("token");
  w.string(ep.token);
  w.key("thread");
  if (thread) w.u64(*thread);
  else w.null();
  w.key("cmd");
  w.string(cmd);
  if (params) {
    w.key("device");
    if (device && *device) w.string(**device);
    else w.null();
    w.key("method");
    w.string(method);
    w.key("params");
    w.value(*params);
  }
  w.end_object();
  if (w.error()) return base::Error(*w.error());
  std::string line = w.take();
  line.push_back('\n');
  return line;
}

base::Result<core::ControlReply> exchange(std::optional<uint64_t> thread, std::string_view cmd,
                                          const Device* device, std::string_view method,
                                          const codec::Value* params) {
  MIRVANE_TRY(ep, core::control_endpoint_read());
  MIRVANE_TRY(line, control_line(ep, thread, cmd, device, method, params));
  return core::control_exchange(ep, line,
                                std::chrono::duration_cast<std::chrono::milliseconds>(kCallLimit));
}

std::string string_member(const codec::Value& obj, std::string_view key) {
  const auto* v = obj.is_object() ? obj.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

// The connector integration as this machine stores it: usable when the
// stored settings hold a base URL and an API key and are switched on.
// Nothing is created: without a database there are no settings.
bool stored_connectors_enabled() {
  auto path = core::app_db_path();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  auto db = core::db_open_connection(path);
  if (!db.ok()) return false;
  auto row = core::db_get_integration(db.value(), "pelluro");
  if (!row.ok() || !row.value()) return false;
  const auto& r = *row.value();
  bool complete = !base::trim_unicode_space(string_member(r.config, "base_url")).empty() &&
                  !base::trim_unicode_space(string_member(r.secrets, "api_key")).empty();
  return complete && r.enabled;
}

}  // namespace

Services control_services(std::optional<uint64_t> thread) {
  Services s;
  s.rpc = [thread](const Device& device, std::string_view method,
                   const codec::Value& params) -> base::Result<codec::Value> {
    MIRVANE_TRY(reply, exchange(thread, "call", &device, method, &params));
    if (!reply.ok) return base::Error(reply.text);
    return codec::parse_value(reply.text);
  };
  s.devices_text = [thread]() -> base::Result<std::string> {
    MIRVANE_TRY(reply, exchange(thread, "devices", nullptr, {}, nullptr));
    if (!reply.ok) return base::Error(reply.text);
    return reply.text;
  };
  s.connectors_enabled = stored_connectors_enabled;
  s.timezone = local_timezone_or_utc;
  return s;
}

}  // namespace mirvane::mcp
