// A scheduled-task operation (save, delete, run now) on a task that belongs
// to another device: sent to that device's service, then that device's
// task list is asked for again and handed to the hub, so the hub shows the
// device's actual state whether the operation worked or not. A failure is
// one line on standard error. Runs on the agent runtime; it reaches the
// hub only through the hub queue.
#pragma once

#include "base/codec/value.h"
#include "core/hub/runs/prompt_delivery.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core {

// Starts the operation and returns at once. `call` defaults to the
// device's `mirvane` service.
void forward_task_operation(std::string device, std::string device_name, std::string method,
                            base::codec::Value params, DeviceCall call = {});

// Asks the device for "tasks.list" {"all": true} and queues the list for
// the hub as that device's tasks. Returns at once.
void start_remote_task_refresh(std::string device, std::string device_name, DeviceCall call = {});

// The same, awaited; `quiet` drops failures without a line (the periodic
// device sync asks again soon).
boost::asio::awaitable<void> pull_device_tasks(std::string device, std::string name,
                                               DeviceCall call, bool quiet);

}  // namespace mirvane::core
