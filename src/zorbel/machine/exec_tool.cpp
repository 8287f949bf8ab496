#include "zorbel/machine/exec_tool.h"

#include "zorbel/base_names.h"
#include "zorbel/machine/execution_output.h"
#include "zorbel/machine/machine_method.h"

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::make_error;

namespace {

// Takes a member out of an object, the others keeping their order.
std::optional<codec::Value> take_member(codec::Value& obj, std::string_view key) {
  auto& members = obj.as_object();
  for (auto it = members.begin(); it != members.end(); ++it)
    if (it->key == key) {
      codec::Value v = std::move(it->value);
      members.erase(it);
      return v;
    }
  return std::nullopt;
}

}  // namespace

asio::awaitable<Result<codec::Value>> exec_tool(ExecutionStore& store, codec::Value arguments,
                                                std::optional<std::string> app_name,
                                                std::optional<std::string> link) {
  if (!arguments.is_object()) co_return Error("arguments must be an object");
  auto action = take_member(arguments, "action");
  std::string what = "start";
  if (action) {
    if (!action->is_string()) co_return Error("exec action must be start, read or cancel");
    what = action->as_string();
  }
  if (what == "read") co_return co_await exec_read(store, std::move(arguments), std::move(link));
  if (what == "cancel") co_return exec_cancel(store, arguments, link);
  if (what != "start") co_return Error("exec action must be start, read or cancel");

  uint64_t wait_ms = kExecToolDefaultWaitMs;
  if (auto w = take_member(arguments, "wait_ms")) {
    if (!w->is_u64() || w->as_u64() > kExecReadMaxWaitMs) co_return Error("wait_ms must be 0..30000");
    wait_ms = w->as_u64();
  }
  // A start always reads from the beginning.
  take_member(arguments, "stdout_offset");
  take_member(arguments, "stderr_offset");
  std::optional<uint64_t> limit;
  if (auto l = take_member(arguments, "limit")) {
    if (!l->is_u64() || l->as_u64() < kExecReadMinLimit || l->as_u64() > kExecReadDefaultLimit)
      co_return Error("limit must be 4..65536");
    limit = l->as_u64();
  }
  auto started = exec_start(store, std::move(arguments), app_name, link);
  if (!started) co_return std::move(started).error();
  codec::Value read_params = std::move(*started);
  read_params.set("wait_ms", wait_ms);
  if (limit) read_params.set("limit", *limit);
  co_return co_await exec_read(store, std::move(read_params), std::move(link));
}

asio::awaitable<Result<codec::Value>> machine_exec_tool(MachineState& machine,
                                                        std::optional<std::string> app_name,
                                                        std::optional<std::string> link, std::string name,
                                                        codec::Value arguments, bool guarded) {
  if (!arguments.is_object()) co_return Error("arguments must be an object");
  std::string method;
  if (name == "read") method = "fs.read";
  else if (name == "write") method = "fs.write";
  else if (name == "edit") method = "fs.edit";
  else if (name == "exec")
    co_return co_await exec_tool(machine.executions, std::move(arguments), std::move(app_name),
                                 std::move(link));
  else co_return make_error("unknown built-in tool `{}`", name);

  if (name == "read") {
    // Agents always get text.
    arguments.set("encoding", "utf8");
    co_return co_await machine_dispatch(std::move(link), std::move(method), std::move(arguments), guarded);
  }
  // The hub guard and the file change, one change at a time.
  auto held = co_await machine.file_write_lock.lock();
  co_return co_await machine_dispatch(std::move(link), std::move(method), std::move(arguments), guarded);
}

}  // namespace zorbel
