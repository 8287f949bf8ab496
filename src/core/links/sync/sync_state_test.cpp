#include "core/links/sync/sync_state.h"

#include "core/model/ssh_records/servers.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

Thread thread(std::uint64_t id, std::size_t items) {
  Thread t;
  t.id = id;
  t.title = "t" + std::to_string(id);
  t.agent = "codex";
  t.access = AccessLevel::full;
  for (std::size_t i = 0; i < items; ++i) t.items.push_back(ChatItem(AssistantItem{"x"}));
  return t;
}

class SyncState : public ::testing::Test {
 protected:
  void SetUp() override { sync_state_reset_for_tests(); }
  void TearDown() override { sync_state_reset_for_tests(); }
};

TEST_F(SyncState, PublishingKeepsOnlyShareableThreadsAndTracksPrivateOnes) {
  Thread bot = thread(2, 1);
  bot.bot = "helper";
  Thread member = thread(3, 1);
  member.member_of = 9;
  Thread remote = thread(4, 1);
  remote.machine = "peer:0123456789abcdef";
  sync_publish_threads_state({thread(1, 2), bot, member, remote});
  ASSERT_EQ(sync_published_threads().size(), 1u);
  EXPECT_EQ(sync_published_threads()[0].id, 1u);
  // A private id is refused as a copy even with nothing published under it.
  EXPECT_EQ(sync_store_thread_copy(thread(2, 5)), "thread is private to this device");
  // A group member's thread may not be deleted; a bot chat may.
  EXPECT_TRUE(sync_remove_thread_copy(3).refused);
  EXPECT_FALSE(sync_remove_thread_copy(2).refused);

  // A formerly shareable thread that became a bot chat leaves.
  Thread now_bot = thread(1, 2);
  now_bot.bot = "helper";
  sync_publish_threads_state({now_bot});
  EXPECT_TRUE(sync_published_threads().empty());
  EXPECT_EQ(sync_store_thread_copy(thread(1, 9)), "thread is private to this device");
}

TEST_F(SyncState, CopiesBehindThePublishedOneAreRefused) {
  sync_publish_threads_state({thread(5, 6)});
  EXPECT_EQ(sync_store_thread_copy(thread(5, 5)), "this copy of the thread is behind the one here");
  EXPECT_EQ(sync_published_thread(5)->items.size(), 6u);
  Thread same = thread(5, 6);
  same.title = "renamed";
  EXPECT_EQ(sync_store_thread_copy(same), std::nullopt);  // equal counts: last writer wins
  EXPECT_EQ(sync_published_thread(5)->title, "renamed");
  EXPECT_EQ(sync_store_thread_copy(thread(5, 7)), std::nullopt);
  EXPECT_EQ(sync_published_thread(5)->items.size(), 7u);
}

TEST_F(SyncState, AGrowingLastItemMakesANewVersion) {
  Thread t = thread(6, 2);
  const ThreadSyncVersion before = thread_sync_version(t);
  std::get<AssistantItem>(t.items.back().body).text = "longer text";
  EXPECT_NE(thread_sync_version(t), before);
  EXPECT_EQ(thread_sync_version(t).items, before.items);
  // An unchanged list copies nothing again: a copy stored meanwhile stays.
  sync_publish_threads_state({t});
  Thread renamed = t;
  renamed.title = "by another device";
  ASSERT_EQ(sync_store_thread_copy(renamed), std::nullopt);
  sync_publish_threads_state({t});
  EXPECT_EQ(sync_published_thread(6)->title, "t6");  // the version differs: copied again
}

TEST_F(SyncState, DeletionsForServersWithoutTheServiceAreNotQueued) {
  ssh_servers_put("plain", false);
  ssh_servers_put("full", true);
  sync_queue_thread_push("ssh:plain", 1, std::nullopt);
  sync_queue_thread_push("ssh:full", 2, std::nullopt);
  sync_queue_thread_push("ssh", 3, std::nullopt);  // too short to be an SSH id
  auto taken = sync_take_pending_deletes();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].thread_id, 2u);
  EXPECT_EQ(taken[1].thread_id, 3u);
  EXPECT_TRUE(sync_take_pending_deletes().empty());
  // Retries go behind what was queued meanwhile.
  sync_queue_thread_push("peer:1", 4, std::nullopt);
  sync_requeue_pending_deletes(std::move(taken));
  auto again = sync_take_pending_deletes();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].thread_id, 4u);
  EXPECT_EQ(again[2].thread_id, 3u);
  EXPECT_FALSE(sync_allowed_for_device("ssh:plain"));
  EXPECT_TRUE(sync_allowed_for_device("ssh:full"));
  EXPECT_EQ(sync_device_version("peer:never"), std::nullopt);
}

}  // namespace
}  // namespace mirvane::core
