/*
 * Checks that forwarding an operation to another device asks that device for its task list
 * afterwards, even when the operation itself was refused. A scripted device stands in for the real
 * one and logs what it is asked. The refreshed list arrives on the installed hub queue, and the
 * test compares both the message and the log.
 */
#include "core/hub/tasks/forward_task_op.h"

#include "base/net/asio_names.h"
#include "core/links/inbox/hub_queue.h"
#include "core/model/tasks/task_view.h"
#include "eventually.h"

#include <gtest/gtest.h>

#include <mutex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// A device that refuses every operation and lists one task.
struct FakeDevice {
  std::mutex mu;
  std::vector<std::string> calls;

  // The closure keeps a pointer to this object, so the device must outlive the calls made through
  // it.
  DeviceCall call() {
    return [this](const std::string& device, std::string method,
                  codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      {
        // Held for the log entry alone and released before the coroutine answers; seen() copies
        // the log under the same lock.
        std::lock_guard lock(mu);
        calls.push_back(device + " " + method + " " + codec::to_json(params).value());
      }
      if (method != "tasks.list") co_return base::Error("device is offline");
      ScheduledTask t;
      t.id = "task_1";
      t.title = "Standup";
      t.prompt = "summarise";
      codec::Value list = codec::Value::array();
      list.push_back(scheduled_task_to_json(t));
      co_return list;
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
};

TEST(ForwardTaskOperation, AFailedOperationStillRefreshesTheDevicesTasks) {
  // Installed before the forward, so the refreshed list has a queue to arrive on.
  auto rx = sync_hub_install();
  FakeDevice device;
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value("task_1"));
  forward_task_operation("peer:a", "Laptop", "tasks.delete", std::move(params), device.call());
  std::optional<HubMessage> got;
  ASSERT_TRUE(testing::eventually([&] {
    got = rx.try_recv();
    return got.has_value();
  }));
  auto* tasks = std::get_if<HubMessage::DeviceTasks>(&got->body);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->device, "peer:a");
  EXPECT_EQ(tasks->name, "Laptop");
  ASSERT_EQ(tasks->tasks.size(), 1u);
  EXPECT_EQ(tasks->tasks[0].id, "task_1");
  EXPECT_EQ(tasks->tasks[0].prompt, "summarise");
  // The refused delete comes first, then the list request that follows it.
  EXPECT_EQ(device.seen(), (std::vector<std::string>{R"(peer:a tasks.delete {"id":"task_1"})",
                                                      R"(peer:a tasks.list {"all":true})"}));
  sync_hub_uninstall();
}

}  // namespace
}  // namespace mirvane::core
