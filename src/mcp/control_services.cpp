// The services of a running server: requests go to this machine's
// background service over its local control channel, naming the thread the
// server acts for so that the service judges them as that thread's.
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
    return core::device_rpc_call(device, method, params, thread);
  };
  s.devices_text = [thread]() -> base::Result<std::string> {
    return core::service_command(thread, core::command_unit("devices"));
  };
  s.connectors_enabled = stored_connectors_enabled;
  s.timezone = local_timezone_or_utc;
  return s;
}

}  // namespace mirvane::mcp
