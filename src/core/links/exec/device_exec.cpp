/*
 * Runs one command either as a local child process or as an "exec" request to another device, and
 * gives both the same result type. For a device, the arguments are packed into a parameter object,
 * sent through the bridge client, and the reply is read back into exit code and texts. The git
 * helpers sit on top: a guard is first read with plain git queries through this same path, then
 * the real command runs with the argv which that guard builds.
 */
#include "core/links/exec/device_exec.h"

#include "base/utf8.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/model/threads/text.h"

#include <cmath>
#include <limits>

namespace mirvane::core {
namespace {

using base::codec::Value;

// Takes integers only, so 2.5 or the text "3" gives none. The unsigned case is checked before the
// cast: 2^63 is one above the signed maximum and gives none instead of turning negative.
std::optional<std::int64_t> whole_i64(const Value& v) {
  if (v.is_i64()) return v.as_i64();
  if (v.is_u64()) {
    if (v.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(v.as_u64());
  }
  return std::nullopt;
}

std::string text_or_empty(const Value* v) { return v && v->is_string() ? v->as_string() : ""; }

}  // namespace

Value device_exec_params(const std::string& cwd, const std::vector<std::string>& argv,
                         const ExecEnv& env) {
  Value args = Value::array();
  for (const auto& a : argv) args.push_back(Value(a));
  Value env_obj = Value::object();
  for (const auto& [name, value] : env) env_obj.set(name, Value(value));
  Value params = Value::object();
  params.set("argv", std::move(args));
  params.set("cwd", Value(cwd));
  params.set("env", std::move(env_obj));
  // The limit travels with the request, so the device can apply it to the command; 30 seconds is
  // sent as 30000.
  params.set("timeout_ms", Value(static_cast<std::uint64_t>(kDeviceExecTimeout.count())));
  return params;
}

// The checks run in order: a non-empty error text wins over everything, then a true `timed_out`,
// and only then are the outputs read. An empty error text counts as success. Missing or wrongly
// typed outputs become empty texts, and an exit code that is not a whole number becomes none, so a
// malformed field does not fail the call.
base::Result<ExecOutput> device_exec_read_reply(const Value& reply, std::string_view program) {
  if (const Value* e = reply.find("error"); e && e->is_string() && !e->as_string().empty())
    return base::Error(e->as_string());
  if (const Value* t = reply.find("timed_out"); t && t->is_bool() && t->as_bool())
    return base::make_error("{} did not finish in time", program);
  ExecOutput out;
  if (const Value* c = reply.find("exit_code")) out.exit_code = whole_i64(*c);
  out.stdout_text = text_or_empty(reply.find("stdout"));
  out.stderr_text = text_or_empty(reply.find("stderr"));
  return out;
}

base::Result<Value> device_zorbel_call(const std::string& device, std::string method,
                                       Value params) {
  auto client = agent_bridge_client(device, kZorbelService);
  AgentBridgeReceiver rx = agent_bridge_call(client, std::move(method), std::move(params));
  // Blocks this thread until the bridge delivers a reply or gives up on the request.
  AgentBridgeReply reply = agent_bridge_recv(rx);
  if (!reply) return base::Error(reply.error().full());
  return std::move(reply).value();
}

base::Result<ExecOutput> device_exec_command(const std::optional<std::string>& device,
                                             const std::filesystem::path& cwd,
                                             const std::vector<std::string>& argv,
                                             const ExecEnv& env) {
  // Checked before anything else because the messages below and the reply reader use argv[0].
  if (argv.empty()) return base::Error("no command to run");
  if (!device) return local_exec_command(cwd, argv, env);
  // The folder travels as text: a name that is not Unicode cannot be sent.
  if (!base::is_valid_utf8(cwd.native()))
    return base::make_error("cannot run {} on {}: the folder name is not valid Unicode text",
                            argv[0], *device);
  auto reply = device_zorbel_call(*device, "exec", device_exec_params(cwd.native(), argv, env));
  if (!reply) return std::move(reply).error();
  return device_exec_read_reply(*reply, argv[0]);
}

base::Result<platform::GitGuard> git_guard_on_device(const std::optional<std::string>& device,
                                                     const std::filesystem::path& cwd) {
  // The guard asks its questions through this callback, so they are answered by the git and the
  // configuration of the device where the guarded command will run.
  return platform::GitGuard::read(
      [&](const std::vector<std::string>& query) -> base::Result<std::string> {
        std::vector<std::string> argv{"git"};
        argv.insert(argv.end(), query.begin(), query.end());
        auto out = device_exec_command(device, cwd, argv, git_query_env());
        if (!out) return std::move(out).error();
        // Code 1 is passed on as an answer, since git also uses it for results such as a
        // configuration key that is not set. No exit code, or any other one such as 128, is an
        // error carrying git's own message.
        if (!out->exit_code || (*out->exit_code != 0 && *out->exit_code != 1))
          return base::Error(std::string(trim(out->stderr_text)));
        return std::move(out->stdout_text);
      });
}

std::optional<std::string> git_run_on_device(const std::optional<std::string>& device,
                                             const std::filesystem::path& cwd,
                                             const std::vector<std::string>& args) {
  if (!device) return git_run_local(cwd, args);
  auto guard = git_guard_on_device(device, cwd);
  // Without a guard the command is not run at all, rather than run unguarded.
  if (!guard) return std::nullopt;
  return git_run_guarded(device, cwd, *guard, args);
}

std::optional<std::string> git_run_guarded(const std::optional<std::string>& device,
                                           const std::filesystem::path& cwd,
                                           const platform::GitGuard& guard,
                                           const std::vector<std::string>& args) {
  auto out = device_exec_command(device, cwd, guard.argv(args), git_query_env());
  // A diff that finds differences can exit with 1, so 1 keeps its output. A link failure, a death
  // by signal and a code such as 128 all give none, and the caller cannot tell them apart.
  if (!out || !out->exit_code || (*out->exit_code != 0 && *out->exit_code != 1))
    return std::nullopt;
  return std::move(out->stdout_text);
}

}  // namespace mirvane::core
