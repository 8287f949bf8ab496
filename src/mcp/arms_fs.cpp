// `mirvane_fs`: the action picks an `fs.*` method; the other arguments are
// its params.
#include "mcp/arms.h"
#include "mcp/tool_args.h"

#include <array>
#include <filesystem>
#include <utility>

namespace mirvane::mcp {

namespace {

constexpr std::pair<std::string_view, std::string_view> kFsMethods[] = {
    {"ls", "fs.ls"},         {"list", "fs.ls"},      {"stat", "fs.stat"},   {"read", "fs.read"},
    {"write", "fs.write"},   {"edit", "fs.edit"},    {"search", "fs.search"}, {"grep", "fs.search"},
    {"mkdir", "fs.mkdir"},   {"rm", "fs.rm"},        {"remove", "fs.rm"},
};

// On this machine a relative path means the server's own folder (the
// agent's), not the service's; "~/" is left to the service. Paths for other
// devices go as typed.
void resolve_local_path(base::codec::Value& params) {
  auto* path = params.find("path");
  if (!path || !path->is_string()) return;
  const std::string& p = path->as_string();
  if (p.empty() || p.front() == '/' || p.front() == '~') return;
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  if (ec) return;
  *path = (here / p).string();
}

}  // namespace

base::Result<ToolOutput> arm_fs(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  base::codec::Value params = args_without(call.args, {"action", "device"});
  if (!call.device) resolve_local_path(params);
  for (const auto& [op, method] : kFsMethods)
    if (op == action) return pretty_output(call.services.rpc(call.device, method, params));
  return base::make_error("unknown fs operation `{}`", action);
}

}  // namespace mirvane::mcp
