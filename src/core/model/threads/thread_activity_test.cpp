// A queue's front handed on, and a still-running background task.
#include "core/model/threads/thread_activity.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// Only the state matters to these cases; the turn id is a filler.
PendingPrompt prompt_in(PromptState state) {
  PendingPrompt p;
  p.turn_id = "t";
  p.state = std::move(state);
  return p;
}

TEST(ThreadActivity, OnlyAFrontNoLongerWaitingIsHandedOn) {
  struct Case {
    std::deque<PendingPrompt> queue;
    bool handed_on;
  };
  const PromptState waiting{PromptState::Waiting{}};
  const PromptState sending{PromptState::Sending{}};
  // A failed prompt counts as handed on too, since the check asks only whether the front is still
  // Waiting.
  const PromptState failed{PromptState::Failed{"offline"}};
  // The third and fourth cases hold the same two states in opposite order, so a check that looked
  // past the front would fail one of them.
  const std::vector<Case> cases = {
      {{}, false},
      {{prompt_in(waiting)}, false},
      {{prompt_in(waiting), prompt_in(sending)}, false},
      {{prompt_in(sending), prompt_in(waiting)}, true},
      {{prompt_in(failed)}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(queue_front_handed_on(cases[i].queue), cases[i].handed_on) << "case " << i;
}

TEST(ThreadActivity, ARunningTaskAmongTheReportedOnes) {
  auto task = [](std::string status) {
    zorbel::BackgroundTask t;
    t.id = "b";
    t.status = zorbel::task_status_from_text(status);
    return t;
  };
  EXPECT_FALSE(background_task_running({}));
  // Tasks that have ended, well or badly, do not count; a running one is found even behind a
  // completed one.
  EXPECT_FALSE(background_task_running({task("completed"), task("failed")}));
  EXPECT_TRUE(background_task_running({task("completed"), task("running")}));
}

}  // namespace
}  // namespace mirvane::core
