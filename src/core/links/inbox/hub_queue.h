// The hub queue: other devices' records and requests on their way into hub
// steps. Unbounded, many senders, one receiver; senders never wait. The
// sending end lives in a process-wide slot (under the sync lock); installing
// a new queue drops the old sending end, and the old queue closes once it is
// drained.
#pragma once

#include "base/codec/value.h"
#include "base/oneshot.h"
#include "core/links/control_socket/hub_caller.h"
#include "core/model/bots/bot_records.h"
#include "core/model/threads/feed_records.h"
#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/thread.h"
#include "core/model/workspaces/workspace.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::core {

// The answer to a `Request`: a JSON value or an error text.
using HubReply = std::variant<base::codec::Value, std::string>;

struct HubMessage {
  struct ThreadPush {
    Thread thread;
  };
  struct ThreadDelete {
    uint64_t id = 0;
  };
  struct WorkspacePut {
    Workspace workspace;
  };
  struct WorkspaceDelete {
    std::string id;
  };
  struct DeviceWorkspaces {
    std::string device;
    std::string name;
    std::vector<Workspace> workspaces;
  };
  struct DeviceBots {
    std::string device;
    std::vector<Bot> bots;
    std::vector<Group> groups;
  };
  struct DeviceTasks {
    std::string device;
    std::string name;
    std::vector<ScheduledTask> tasks;
  };
  struct Request {
    std::string method;
    base::codec::Value params;
    HubCaller caller;
    std::shared_ptr<base::OneShotSender<HubReply>> reply;
  };
  // What the live feed client learnt of another device's threads.
  struct DeviceThreads {
    struct Updated {
      Update update;
    };
    struct ListedThreads {
      std::vector<Listed> entries;
    };
    struct FetchFailed {
      uint64_t id = 0;
      std::string error;
    };
    struct DeviceChanged {};
    struct DeviceDropped {};
    std::string device;
    std::variant<Updated, ListedThreads, FetchFailed, DeviceChanged, DeviceDropped> what;
  };
  struct SshImport {
    std::string device;
  };

  std::variant<ThreadPush, ThreadDelete, WorkspacePut, WorkspaceDelete, DeviceWorkspaces,
               DeviceBots, DeviceTasks, Request, DeviceThreads, SshImport>
      body;
};

struct HubQueueCore;

// The receiving end. Single consumer, used on one executor.
class HubQueueReceiver {
 public:
  explicit HubQueueReceiver(std::shared_ptr<HubQueueCore> core) : core_(std::move(core)) {}
  HubQueueReceiver(HubQueueReceiver&&) = default;
  HubQueueReceiver& operator=(HubQueueReceiver&&) = default;
  // Forgets a wait in progress, so no sender wakes an executor that may be
  // gone.
  ~HubQueueReceiver();
  // The next message; none once every sender is gone and the queue is
  // drained.
  boost::asio::awaitable<std::optional<HubMessage>> recv(boost::asio::any_io_executor ex);
  // Takes a message without waiting (none when empty).
  std::optional<HubMessage> try_recv();

 private:
  std::shared_ptr<HubQueueCore> core_;
};

// Creates a new queue, puts its sending end in the slot (dropping the
// earlier one) and returns the receiving end.
HubQueueReceiver sync_hub_install();
// Drops the installed sending end (the queue closes once drained).
void sync_hub_uninstall();
// Queues a message; dropped when no queue is installed. Never waits.
void sync_hub_send(HubMessage message);
// Queues a `Request`. False (and the reply slot dropped, which the requester
// sees as closed) when no queue is installed.
bool sync_hub_request(std::string method, base::codec::Value params,
                      base::OneShotSender<HubReply> reply, HubCaller caller = {});

}  // namespace mirvane::core
