#include "core/serve/sync/sync_loop.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "core/links/sync/sync_state.h"
#include "core/model/ssh_records/servers.h"
#include "eventually.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

TEST(SyncLoop, TheRelayDevicesThatAreSynced) {
  auto dev = [](std::string id) {
    SyncRelayDevice d;
    d.id = id;
    d.name = "name of " + id;
    d.shares = true;
    return d;
  };
  std::vector<SyncRelayDevice> list;
  auto self = dev("self");
  self.is_self = self.ssh = true;
  list.push_back(self);
  auto ssh_unshared = dev("ssh-unshared");
  ssh_unshared.ssh = true;
  ssh_unshared.shares = false;
  list.push_back(ssh_unshared);
  auto online_only = dev("online-only");  // neither via the account nor a peer or link
  online_only.account_online = true;
  list.push_back(online_only);
  auto via_account = dev("via-account");
  via_account.account_online = via_account.via_account = true;
  list.push_back(via_account);
  auto pending_peer = dev("pending-peer");
  pending_peer.account_online = true;
  pending_peer.peer_pending = true;
  pending_peer.direct_rtt_ms = std::optional<std::uint32_t>(4);
  list.push_back(pending_peer);
  auto paired = dev("paired");
  paired.account_online = true;
  paired.peer_pending = false;
  list.push_back(paired);
  auto direct = dev("direct");
  direct.direct_rtt_ms = std::optional<std::uint32_t>(12);
  list.push_back(direct);
  auto unmeasured = dev("unmeasured");
  unmeasured.direct_rtt_ms = std::optional<std::uint32_t>();
  list.push_back(unmeasured);
  auto needs_pairing = dev("needs-pairing");
  needs_pairing.requires_pairing = true;
  needs_pairing.account_online = needs_pairing.via_account = true;
  list.push_back(needs_pairing);

  SyncDeviceMap map;
  sync_reachable_devices(list, map);
  std::vector<std::string> ids;
  for (const auto& [id, name] : map) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"direct", "paired", "ssh-unshared", "via-account"}));
  EXPECT_EQ(map["direct"], "name of direct");
}

// A device service stand-in that records the calls and fails the methods
// named in `failing`.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> calls;
  std::vector<std::string> failing;
  std::vector<std::string> followed;

  SyncLoopPeer peer(std::vector<SyncRelayDevice> relay) {
    SyncLoopPeer p;
    p.relay_devices = [relay] { return relay; };
    p.call = [this](const std::string& device, std::string method,
                    codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      std::lock_guard lock(mu);
      calls.push_back(device + " " + method + " " + *codec::to_json(params));
      for (const auto& f : failing)
        if (f == method) co_return base::Error("unknown method '" + method + "'");
      if (method == "bots.list") co_return *codec::parse(R"({"bots":[]})");
      co_return codec::Value::array();
    };
    p.follow = [this](const std::string& device) {
      std::lock_guard lock(mu);
      followed.push_back(device);
    };
    return p;
  }
};

TEST(SyncLoop, APassDeliversDeletionsAndPullsEveryDevice) {
  testing::TempHome home;
  sync_state_reset_for_tests();
  SyncRelayDevice b;
  b.id = "b";
  b.name = "B";
  b.ssh = true;
  Recorder rec;
  rec.failing = {"workspaces.list"};
  sync_queue_thread_push("b", 7, std::nullopt);
  sync_queue_thread_push("gone", 8, std::nullopt);
  testing::run_async(sync_pass(rec.peer({b}), std::make_shared<SshServerTasks>()));
  // A failing workspace list does not keep the other pulls from running,
  // in order; the device's feed is followed.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{
                           R"(b threads.delete {"id":7,"checkout":null})", "b workspaces.list {}",
                           "b bots.list {}", R"(b tasks.list {"all":true})", "b machine.info {}"}));
  EXPECT_EQ(rec.followed, std::vector<std::string>{"b"});
  EXPECT_TRUE(sync_bots_unsupported().empty());
  // The deletion for a device not synced now waits, and a device that
  // refuses one keeps it, behind what was queued meanwhile.
  rec.calls.clear();
  rec.failing = {"threads.delete", "bots.list"};
  sync_queue_thread_push("b", 9, std::nullopt);
  testing::run_async(sync_pass(rec.peer({b}), std::make_shared<SshServerTasks>()));
  auto left = sync_take_pending_deletes();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].thread_id, 8u);
  EXPECT_EQ(left[1].thread_id, 9u);
  EXPECT_EQ(sync_bots_unsupported(), std::set<std::string>{"b"});
  sync_state_reset_for_tests();
}

TEST(SyncLoop, PullsOfManyDevicesRunTogether) {
  testing::TempHome home;
  sync_state_reset_for_tests();
  // Each device's first call waits until eight devices are in flight: the
  // ninth starts only once one of them has ended.
  std::vector<SyncRelayDevice> relay;
  for (int i = 0; i < 9; ++i) {
    SyncRelayDevice d;
    d.id = "d" + std::to_string(i);
    d.ssh = true;
    relay.push_back(d);
  }
  std::mutex mu;
  int begun = 0, most = 0, now = 0;
  SyncLoopPeer p;
  p.relay_devices = [relay] { return relay; };
  p.follow = [](const std::string&) {};
  p.call = [&](const std::string&, std::string method,
               codec::Value) -> asio::awaitable<base::Result<codec::Value>> {
    if (method == "workspaces.list") {
      {
        std::lock_guard lock(mu);
        ++begun;
        most = std::max(most, ++now);
      }
      // Held until eight are in flight (bounded, so a fault fails instead
      // of hanging).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
        {
          std::lock_guard lock(mu);
          if (begun >= 8 || std::chrono::steady_clock::now() > deadline) break;
        }
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(10));
        co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      std::lock_guard lock(mu);
      --now;
    }
    co_return codec::Value::array();
  };
  testing::run_async(sync_pass(p, std::make_shared<SshServerTasks>()));
  EXPECT_EQ(begun, 9);
  EXPECT_EQ(most, 8);
  sync_state_reset_for_tests();
}

// A server that runs the service is synced by a task of its own; while it
// runs, later passes of the same loop start no second one for the server.
TEST(SyncLoop, AnSshServerHasOneTaskAtATime) {
  testing::TempHome home;
  sync_state_reset_for_tests();
  ssh_servers_put("srv", true);
  struct Held {
    std::mutex mu;
    int listed = 0;
    bool released = false;
  };
  auto held = std::make_shared<Held>();
  SyncLoopPeer p;
  p.follow = [](const std::string&) {};
  p.call = [held](const std::string& device, std::string method,
                  codec::Value) -> asio::awaitable<base::Result<codec::Value>> {
    if (device == "ssh:srv" && method == "workspaces.list") {
      {
        std::lock_guard lock(held->mu);
        ++held->listed;
      }
      // Held until the test lets go (bounded, so a fault fails instead of
      // hanging).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
        {
          std::lock_guard lock(held->mu);
          if (held->released || std::chrono::steady_clock::now() > deadline) break;
        }
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(10));
        co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
    co_return codec::Value::array();
  };
  auto listed = [&] {
    std::lock_guard lock(held->mu);
    return held->listed;
  };
  auto tasks = std::make_shared<SshServerTasks>();
  auto running = [&] {
    std::lock_guard lock(tasks->mu);
    return tasks->running.size();
  };
  testing::run_async(sync_pass(p, tasks));
  ASSERT_TRUE(testing::eventually([&] { return listed() == 1; }));
  testing::run_async(sync_pass(p, tasks));
  testing::run_async(sync_pass(p, tasks));
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(running(), 1u);
  // Once it ended, the next pass starts the server's next task.
  {
    std::lock_guard lock(held->mu);
    held->released = true;
  }
  ASSERT_TRUE(testing::eventually([&] { return running() == 0; }));
  testing::run_async(sync_pass(p, tasks));
  EXPECT_TRUE(testing::eventually([&] { return listed() == 2; }));
  EXPECT_TRUE(testing::eventually([&] { return running() == 0; }));
  sync_state_reset_for_tests();
}

}  // namespace
}  // namespace mirvane::core
