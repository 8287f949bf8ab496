#include "device_cli/fs_ops_call.h"

#include "core/links/control_socket/control_client.h"
#include "core/links/fs_ops/fs_ops.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::optional<std::string_view> method_of(std::string_view op) {
  if (op == "ls" || op == "list") return "fs.ls";
  if (op == "stat") return "fs.stat";
  if (op == "read") return "fs.read";
  if (op == "write") return "fs.write";
  if (op == "edit") return "fs.edit";
  if (op == "search" || op == "grep") return "fs.search";
  if (op == "mkdir") return "fs.mkdir";
  if (op == "rm" || op == "remove") return "fs.rm";
  return std::nullopt;
}

}  // namespace

codec::Value fs_local_params(std::string_view method, codec::Value params,
                             const std::filesystem::path& cwd) {
  if (!params.is_object() || cwd.empty()) return params;
  codec::Value* path = params.find("path");
  if (path && path->is_string()) {
    // The service's own rule ("~", "~/…", trimming) first; what stays
    // relative is the caller's. A blank path stays as it is: the service
    // refuses it, or (listing) takes the home folder.
    auto resolved = resolve_request_path(path->as_string());
    if (resolved.ok() && resolved.value().is_relative())
      *path = codec::Value((cwd / resolved.value()).native());
  } else if (method == "fs.search") {
    // Without a folder the search runs in the caller's folder.
    if (path) *path = codec::Value(cwd.native());
    else params.set("path", cwd.native());
  }
  return params;
}

base::Result<codec::Value> fs_ops_call(const std::optional<std::string>& device, std::string_view op,
                                       codec::Value params, std::optional<uint64_t> thread,
                                       const std::filesystem::path& cwd) {
  auto method = method_of(op);
  if (!method) return base::make_error("unknown fs operation `{}`", op);
  if (!device) params = fs_local_params(*method, std::move(params), cwd);
  return device_rpc_call(device, *method, params, thread);
}

}  // namespace mirvane::core
