// `mirvane_ssh`: the SSH servers of this machine.
#include "base/uuid.h"
#include "base/utf8.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

// The server record in its JSON form, from the call's arguments.
base::Result<codec::Value> server_record(const codec::Value& args) {
  MIRVANE_TRY(host, arg_required_text(args, "host"));
  codec::Value r = codec::Value::object();
  r.set("id", arg_string(args, "id").value_or(""));
  r.set("name", arg_optional_text(args, "name").value_or(host));
  r.set("host", host);
  if (auto user = arg_optional_text(args, "user")) r.set("user", *user);
  if (auto port = arg_count(args, "port")) {
    if (*port > 65535) return base::make_error("port must be at most 65535");
    r.set("port", *port);
  }
  auto identity = arg_string(args, "identity_file");
  auto password = arg_string(args, "password");
  r.set("auth", identity ? "identity" : password ? "password" : "default");
  if (identity) r.set("identity_file", *identity);
  if (password) r.set("password", *password);
  return r;
}

codec::Value ok_id(std::string id) {
  codec::Value r = codec::Value::object();
  r.set("ok", true);
  r.set("id", std::move(id));
  return r;
}

}  // namespace

base::Result<ToolOutput> arm_ssh(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  // Always this machine's service: the schema has no device.
  const Device local;
  const auto& rpc = call.services.rpc;
  if (action == "add" || action == "test") {
    MIRVANE_TRY(record, server_record(call.args));
    if (action == "test") return pretty_output(rpc(local, "devices.ssh_test", record));
    auto& id = record.find("id")->as_string();
    if (base::trim_unicode_space(id).empty()) id = base::uuid_simple(base::uuid_v4());
    std::string saved = id;
    MIRVANE_TRY(reply, rpc(local, "devices.ssh_save", record));
    (void)reply;
    return pretty_output(ok_id(std::move(saved)));
  }
  if (action == "share" || action == "remove") {
    MIRVANE_TRY(id, arg_required_text(call.args, "id"));
    codec::Value p = codec::Value::object();
    p.set("id", id);
    if (action == "share") return pretty_output(rpc(local, "devices.ssh_share", p));
    MIRVANE_TRY(reply, rpc(local, "devices.ssh_remove", p));
    (void)reply;
    return pretty_output(ok_id(std::move(id)));
  }
  if (action == "list") return base::make_error("mirvane_ssh list is not available in this build yet");
  return base::make_error("unknown ssh action `{}`", action);
}

}  // namespace mirvane::mcp
