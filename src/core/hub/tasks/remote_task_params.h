// The parameters of the task methods that this hub calls on another
// device's service when a task of that device is edited here.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/tasks/scheduled_task.h"

namespace mirvane::core {

// "tasks.update": id, title, prompt, schedule, target, enabled, fresh,
// missed, in that order.
base::codec::Value remote_update_params(const ScheduledTask& task);

// "tasks.create": the fields of an update without the id (the device gives
// its own), then the run settings project, workspace, agent, access, model
// and effort, null when absent. An error when the project folder's name is
// not valid UTF-8: it cannot be sent.
base::Result<base::codec::Value> remote_create_params(const ScheduledTask& task);

}  // namespace mirvane::core
