#include "zorbel/daemon/outgoing_queue.h"

#include "base/runtime.h"
#include "run_async.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using mirvane::testing::run_async;
using Next = OutgoingQueue::Next;

std::shared_ptr<OutgoingQueue> queue(std::size_t limit) {
  return std::make_shared<OutgoingQueue>(mirvane::base::agent_runtime().executor(), limit);
}

Next take(OutgoingQueue& q, std::string& out) { return run_async(q.next(out)); }

TEST(OutgoingQueue, TextsLeaveInOrderAndTheWriterEndsWhenEveryProducerHasGone) {
  auto q = queue(1024);
  auto producer = q->producer();
  EXPECT_TRUE(producer.push("a"));
  EXPECT_TRUE(q->push("b"));
  q->close_producers();
  std::string t;
  EXPECT_EQ(take(*q, t), Next::text);
  EXPECT_EQ(t, "a");
  EXPECT_EQ(take(*q, t), Next::text);
  EXPECT_EQ(t, "b");
  // A running request still holds its producer: the writer waits for it.
  auto waiting = mirvane::testing::start_async(q->next(t));
  EXPECT_TRUE(producer.push("c"));
  EXPECT_EQ(waiting.get(), Next::text);
  EXPECT_EQ(t, "c");
  { auto gone = std::move(producer); }
  EXPECT_EQ(take(*q, t), Next::done);
}

TEST(OutgoingQueue, AClientThatDoesNotReadOverflowsTheBound) {
  auto q = queue(10);
  // One text larger than the bound still goes when nothing else waits.
  EXPECT_TRUE(q->push(std::string(50, 'x')));
  std::string t;
  EXPECT_EQ(take(*q, t), Next::text);
  EXPECT_TRUE(q->push("12345"));
  EXPECT_TRUE(q->push("12345"));
  EXPECT_FALSE(q->push("1"));  // past the bound while others wait
  EXPECT_TRUE(q->overflowed());
  EXPECT_EQ(q->queued_bytes(), 0u);
  EXPECT_FALSE(q->push("later"));
  EXPECT_EQ(take(*q, t), Next::overflow);
}

TEST(OutgoingQueue, AfterTheWriterEndedEveryTextIsDropped) {
  auto q = queue(1024);
  auto producer = q->producer();
  q->close_consumer();
  EXPECT_FALSE(producer.push("reply"));
  EXPECT_FALSE(q->push("event"));
}

}  // namespace
}  // namespace zorbel
