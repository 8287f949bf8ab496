#include "core/sync/browser_settings.h"

#include "core/agents/mcp_entries.h"
#include "core/automation/policy.h"
#include "core/browser_host/discovery.h"
#include "core/browser_use/tab_registry.h"
#include "core/paths.h"
#include "core/threads/text.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

constexpr char kHostName[] = "com.mirvane.bridge";

codec::Value texts(const std::vector<std::string>& list) {
  codec::Value out = codec::Value::array();
  for (const auto& s : list) out.push_back(codec::Value(s));
  return out;
}

// Whether the native host's manifest is in one of the folders browsers
// read it from.
bool native_host_registered() {
  std::vector<fs::path> dirs = {app_home_dir() / "native-messaging"};
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  fs::path config = xdg && *xdg ? fs::path(xdg) : home && *home ? fs::path(home) / ".config" : fs::path();
  if (!config.empty()) {
    for (const char* browser : {"google-chrome", "chromium", "microsoft-edge", "BraveSoftware/Brave-Browser"})
      dirs.push_back(config / browser / "NativeMessagingHosts");
  }
  const std::string file = std::string(kHostName) + ".json";
  for (const auto& dir : dirs) {
    std::error_code ec;
    if (fs::is_regular_file(dir / file, ec)) return true;
  }
  return false;
}

}  // namespace

boost::asio::awaitable<codec::Value> browser_status() {
  const Policy policy = automation_policy_load();
  // No extension bridge runs in this build, so none is ever connected.
  const bool extension_connected = false;
  const bool registered = native_host_registered();
  const auto chromium = find_chromium_browser();
  size_t tabs = 0;
  {
    auto& reg = headless_tab_registry();
    auto guard = co_await reg.mutex.lock();
    tabs = reg.tabs.size();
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
  out.set("extension", codec::Value());
  out.set("host_name", codec::Value(kHostName));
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
  return saved.to_json_value();
}

}  // namespace mirvane::core
