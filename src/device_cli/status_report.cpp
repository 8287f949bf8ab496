/*
 * Builds the JSON status report of this installation from local facts and from what the background
 * service answers. The service is greeted first, and that reply decides whether anything more is
 * asked of it. Version, home, command-line and skill details are reported either way. A service
 * call that fails never fails the report: its value stays null or its key is left out.
 */
#include "device_cli/status_report.h"

#include "core/model/version.h"
#include "core/links/agents/agent_homes.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/paths.h"
#include "core/links/service/cli_registration.h"
#include "core/links/skills/skill_docs.h"
#include "core/links/skills/skill_links.h"
#include "core/model/threads/text.h"

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

// Paths that are not UTF-8 are written with U+FFFD in place of bad bytes:
// the report never fails.
codec::Value path_text(const fs::path& p) { return codec::Value(path_lossy(p)); }

codec::Value text_list(const std::vector<std::string>& items) {
  codec::Value v = codec::Value::array();
  for (const auto& s : items) v.as_array().emplace_back(s);
  return v;
}

codec::Value skills_value() {
  const fs::path dir = builtin_skill_dir();
  std::error_code ec;
  codec::Value v = codec::Value::object();
  v.set("dir", path_text(dir));
  // With the error code passed, a path that cannot be examined reads as not synced instead of
  // throwing.
  v.set("synced", codec::Value(fs::exists(dir / "SKILL.md", ec)));
  codec::Value linked = codec::Value::array();
  for (const auto& p : skill_linked_folders(user_home_dir(), agent_config_homes()))
    linked.as_array().push_back(path_text(p));
  v.set("linked", std::move(linked));
  v.set("auto_disabled", codec::Value(skills_link_auto_disabled()));
  v.set("topics", text_list(skill_topic_names()));
  return v;
}

codec::Value cli_value() {
  const CliStatus s = cli_status();
  codec::Value v = codec::Value::object();
  // Null when the executable is not known, so the key is present in either case.
  v.set("executable", s.executable ? path_text(*s.executable) : codec::Value());
  codec::Value installed = codec::Value::array();
  for (const auto& p : s.installed) installed.as_array().push_back(path_text(p));
  v.set("installed", std::move(installed));
  v.set("in_path", codec::Value(s.in_path));
  v.set("auto_disabled", codec::Value(s.auto_disabled));
  return v;
}

// Picks the ids of agents marked available. Malformed entries are skipped, and a reply that is not
// an array gives an empty list. `available` must be a real boolean: from
// `[{"id":"a","available":true},{"id":"b","available":1}]` only "a" is taken.
std::vector<std::string> ready_agents(const codec::Value& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& item : list.as_array()) {
    if (!item.is_object()) continue;
    const codec::Value* id = item.find("id");
    const codec::Value* available = item.find("available");
    if (id && id->is_string() && available && available->is_bool() && available->as_bool())
      out.push_back(id->as_string());
  }
  return out;
}

}  // namespace

codec::Value status_report(bool doctor) {
  auto hello = local_service_call("hello", codec::Value());
  codec::Value devices_state;
  if (hello.ok()) {
    // Asked only once the greeting has succeeded; if this call fails, `devices_state` is still
    // reported, as null.
    if (auto state = local_service_call("devices.state", codec::Value::object()); state.ok())
      devices_state = std::move(state).value();
  }
  codec::Value report = codec::Value::object();
  report.set("version", codec::Value(kVersion));
  report.set("home", path_text(app_home_dir()));
  report.set("service_running", codec::Value(hello.ok()));
  report.set("service", hello.ok() ? hello.value() : codec::Value());
  report.set("cli", cli_value());
  report.set("skills", skills_value());
  report.set("devices_state", std::move(devices_state));
  // The extra checks need a running service. Without one their keys are absent, and a single
  // failed call leaves out just its own key, so readers must treat each of them as optional.
  if (doctor && hello.ok()) {
    if (auto agents = device_rpc_call("agents.list", codec::Value::object()); agents.ok())
      report.set("ready_agents", text_list(ready_agents(agents.value())));
    // A constant, set without asking the service.
    report.set("computer_use_supported", codec::Value(false));
    if (auto browser = device_rpc_call("browser.status", codec::Value::object()); browser.ok())
      report.set("browser", std::move(browser).value());
    codec::Value request = codec::Value::object();
    request.set("request", codec::Value(false));
    if (auto computer = device_rpc_call("computer.permissions", request); computer.ok())
      report.set("computer", std::move(computer).value());
  }
  return report;
}

}  // namespace mirvane::core
