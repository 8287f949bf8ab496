#include "core/links/sync/browser_settings.h"

#include "core/links/agents/mcp_entries.h"
#include "core/links/browser_bridge/bridge_listener.h"
#include "core/links/browser_bridge/bridge_state.h"
#include "core/links/browser_bridge/host_install.h"
#include "core/links/browser_host/discovery.h"
#include "core/links/browser_host/headless_browser.h"
#include "core/links/browser_use/tab_registry.h"
#include "core/links/policy/policy.h"
#include "core/model/paths.h"
#include "core/model/threads/text.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

codec::Value texts(const std::vector<std::string>& list) {
  codec::Value out = codec::Value::array();
  for (const auto& s : list) out.push_back(codec::Value(s));
  return out;
}

}  // namespace

boost::asio::awaitable<codec::Value> browser_status() {
  const Policy policy = automation_policy_load();
  const std::optional<ExtensionInfo> extension = browser_extension_info();
  const bool extension_connected = extension.has_value();
  const bool registered = browser_native_host_registered();
  const auto chromium = find_chromium_browser();
  size_t tabs = 0;
  {
    // The registry forgets an ended browser's tabs only at the next tool
    // call: until then they are none.
    auto& reg = headless_tab_registry();
    auto guard = co_await reg.mutex.lock();
    if (headless_browser_pid() > 0) tabs = reg.tabs.size();
  }
  std::string mode;
  if (policy.browser_use_enabled && extension_connected) mode = "user";
  else if (policy.headless_browser_enabled && chromium) mode = "headless";
  else if (!extension_connected) mode = "not_installed";
  else mode = "disabled";
  codec::Value out = codec::Value::object();
  out.set("enabled", policy.browser_use_enabled);
  out.set("headless_enabled", policy.headless_browser_enabled);
  out.set("default_mode", codec::Value(mode));
  out.set("extension_connected", extension_connected);
  out.set("extension", extension ? extension->to_json_value() : codec::Value());
  out.set("host_name", codec::Value(kNativeHostName));
  out.set("host_registered", registered);
  out.set("headless_available", chromium.has_value());
  out.set("chromium_path", chromium ? codec::Value(path_lossy(*chromium)) : codec::Value());
  out.set("headless_tabs", codec::Value(static_cast<uint64_t>(tabs)));
  out.set("is_server_mode", is_server_mode());
  out.set("platform", codec::Value("linux"));
  out.set("auto_allow_sites", policy.browser_auto_allow_sites);
  out.set("allowed_sites", texts(policy.allowed_sites));
  out.set("blocked_sites", texts(policy.blocked_sites));
  co_return out;
}

base::Result<codec::Value> automation_config(const codec::Value& params) {
  if (!params.is_object() || params.as_object().empty()) return automation_policy_load().to_json_value();
  MIRVANE_TRY(saved, automation_policy_update(params));
  mcp_inject_agent_configs();
  // Turning browser use on opens the bridge the extension reaches.
  if (saved.browser_use_enabled) browser_bridge_start();
  return saved.to_json_value();
}

}  // namespace mirvane::core
