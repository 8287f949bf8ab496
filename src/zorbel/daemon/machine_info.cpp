#include "zorbel/daemon/machine_info.h"

#include "base/utf8.h"
#include "platform/process.h"
#include "zorbel/agents/backends/agent_list.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/brand.h"
#include "zorbel/daemon/dispatch.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/daemon/neighbours.h"
#include "zorbel/calls/tool_checks.h"

#include <chrono>

namespace zorbel {

std::string system_hostname() {
  mirvane::platform::ProcessSetup setup;
  setup.argv = {"hostname"};
  auto out = mirvane::platform::run_capture(setup, {}, std::chrono::milliseconds(10000));
  if (!out.ok()) return "unknown";
  const std::string& text = out->out;
  if (!mirvane::base::is_valid_utf8(text)) return "unknown";
  auto trimmed = mirvane::base::trim_unicode_space(text);
  return trimmed.empty() ? std::string("unknown") : std::string(trimmed);
}

std::optional<std::string> system_computer_name() { return std::nullopt; }
std::optional<std::string> system_model() { return std::nullopt; }

boost::asio::awaitable<mirvane::base::Result<MachineInfo>> machine_info_build(
    Config config, RequestOrigin origin) {
  MachineInfo info;
  info.tools = tools_visible_to(config, origin, daemon_provider_tool_names());
  if (auto home = user_home_dir()) info.home = home->string();
  info.started_at = daemon_started_at();
  info.machine_id = config.machine_id;
  info.hostname = config.machine_name ? *config.machine_name : system_hostname();
  info.os = "linux";
  info.arch = "x86_64";
  info.version = kDaemonVersion;
  info.protocol = static_cast<uint32_t>(kProtocolVersion);
  info.agents = co_await agents_list(config, false);
  if (const auto& app = zorbel_brand().app) info.product = Product{app->first, app->second};
  info.computer_name = system_computer_name();
  info.model = system_model();
  co_return info;
}

}  // namespace zorbel
