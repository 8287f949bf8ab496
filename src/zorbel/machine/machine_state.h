// What the machine tools keep for one daemon: the executions store, the
// approvals of tool calls, and the file write lock that lets one file change
// (`fs.write`, `fs.edit` and the `write` and `edit` tools) run at a time.
#pragma once

#include "zorbel/async_mutex.h"
#include "zorbel/machine/approvals.h"
#include "zorbel/machine/executions.h"

#include <boost/asio/any_io_executor.hpp>

namespace zorbel {

struct MachineState {
  explicit MachineState(boost::asio::any_io_executor ex)
      : executions(ex), file_write_lock(std::move(ex)) {}

  ExecutionStore executions;
  Approvals approvals;
  // Held for the whole of every file change; waiters are served in order.
  AsyncMutex file_write_lock;
};

}  // namespace zorbel
