/*
 * Carries task operations to other devices and brings their task lists back. Both detached entry
 * points end in pull_device_tasks, which calls the device, parses the reply and posts a
 * DeviceTasks message, so hub state is not touched directly here. A forwarded operation is awaited
 * before the refresh starts, so the list is requested only once the call has finished.
 */
#include "core/hub/tasks/forward_task_op.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/live/feed_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Replaces an empty function with device_mirvane_call, so the coroutines can invoke it unchecked.
// pull_device_tasks does not do this itself, so its direct callers must pass a non-empty call.
DeviceCall or_service(DeviceCall call) {
  if (call) return call;
  return [](const std::string& d, std::string m, codec::Value p) -> asio::awaitable<base::Result<codec::Value>> {
    auto r = co_await device_mirvane_call(d, std::move(m), std::move(p));
    co_return r;
  };
}

// The device's tasks as it lists them; an error when the list does not read.
base::Result<std::vector<ScheduledTask>> tasks_from_list(const codec::Value& list) {
  if (!list.is_array()) return base::Error("the task list is not an array");
  std::vector<ScheduledTask> tasks;
  for (const auto& v : list.as_array()) {
    auto t = ScheduledTask::from_json_value(v);
    // One unreadable entry rejects the whole list: with three tasks and a bad second one, nothing
    // is queued.
    if (!t.ok()) return std::move(t).error();
    tasks.push_back(std::move(t).value());
  }
  return tasks;
}

}  // namespace

asio::awaitable<void> pull_device_tasks(std::string device, std::string name, DeviceCall call,
                                        bool quiet) {
  codec::Value params = codec::Value::object();
  params.set("all", codec::Value(true));
  const std::string method = "tasks.list";
  auto listed = co_await call(device, method, std::move(params));
  if (!listed.ok()) {
    if (quiet) co_return;
    base::diag(fmt::format("refreshing the tasks of {} failed: {}", device, listed.error().full()));
    co_return;
  }
  auto tasks = tasks_from_list(listed.value());
  if (!tasks.ok()) {
    if (quiet) co_return;
    base::diag(fmt::format("refreshing the tasks of {} failed: {}", device, tasks.error().full()));
    co_return;
  }
  // An empty array gets this far too and is sent as a list of no tasks.
  sync_hub_send(HubMessage{HubMessage::DeviceTasks{std::move(device), std::move(name), std::move(tasks).value()}});
}

void start_remote_task_refresh(std::string device, std::string device_name, DeviceCall call) {
  asio::co_spawn(base::agent_runtime().executor(),
                 pull_device_tasks(std::move(device), std::move(device_name),
                                   or_service(std::move(call)), false),
                 asio::detached);
}

void forward_task_operation(std::string device, std::string device_name, std::string method,
                            codec::Value params, DeviceCall call) {
  call = or_service(std::move(call));
  asio::co_spawn(
      base::agent_runtime().executor(),
      [device = std::move(device), name = std::move(device_name), method = std::move(method),
       params = std::move(params), call = std::move(call)]() mutable -> asio::awaitable<void> {
        // Only params is moved, since device and method are still needed for the failure line.
        auto r = co_await call(device, method, std::move(params));
        if (!r.ok()) base::diag(fmt::format("remote {} on {}: {}", method, device, r.error().full()));
        // Reached after a failure as well; the new coroutine takes over these values, so it does
        // not depend on this one's captures.
        start_remote_task_refresh(std::move(device), std::move(name), std::move(call));
      },
      asio::detached);
}

}  // namespace mirvane::core
