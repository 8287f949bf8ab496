// `mirvane_ssh`: the SSH servers of this machine.
#include "device_cli/ssh_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

// The server to save or test, from the call's arguments.
base::Result<core::SshServer> server_record(const codec::Value& args) {
  MIRVANE_TRY(host, arg_required_text(args, "host"));
  core::SshServer s;
  s.id = arg_string(args, "id").value_or("");
  s.name = arg_optional_text(args, "name").value_or(host);
  s.host = host;
  s.user = arg_optional_text(args, "user");
  if (auto port = arg_count(args, "port")) {
    if (*port > 65535) return base::make_error("port must be at most 65535");
    s.port = static_cast<uint16_t>(*port);
  }
  s.identity_file = arg_string(args, "identity_file");
  s.password = arg_string(args, "password");
  s.auth = s.identity_file ? core::SshAuth::Identity
           : s.password    ? core::SshAuth::Password
                           : core::SshAuth::Default;
  return s;
}

}  // namespace

base::Result<ToolOutput> arm_ssh(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  // Always this machine's service: the schema has no device.
  if (action == "list") return pretty_output(core::device_ops_state());
  if (action == "add" || action == "test") {
    MIRVANE_TRY(server, server_record(call.args));
    if (action == "test") return pretty_output(core::ssh_ops_test(server));
    return pretty_output(core::ssh_ops_save(std::move(server)));
  }
  if (action == "share" || action == "remove") {
    MIRVANE_TRY(id, arg_required_text(call.args, "id"));
    return pretty_output(action == "share" ? core::ssh_ops_share(id) : core::ssh_ops_remove(id));
  }
  return base::make_error("unknown ssh action `{}`", action);
}

}  // namespace mirvane::mcp
