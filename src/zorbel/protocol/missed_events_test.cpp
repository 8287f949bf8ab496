/*
 * Pins the notice's exact wording, reads the replay number back out of it, and checks that near
 * copies give nothing.
 */
#include "zorbel/protocol/missed_events.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(MissedEvents, TheNoticeNamesTheReplayAndIsRecognised) {
  EXPECT_EQ(missed_events_message(4, 9),
            "events 5 to 9 of this session were missed by this connection; session.history with "
            "after_seq 4 replays them");
  EXPECT_EQ(missed_events_after(AgentEvent::Error{missed_events_message(4, 9)}), 4u);
  // A replay from the very start must come back as a set 0, not as an empty optional.
  EXPECT_EQ(missed_events_after(AgentEvent::Error{missed_events_message(0, 1)}), 0u);
  // Only the notice itself: other kinds, other errors and look-alikes are not.
  const std::vector<AgentEvent> others = {
      AgentEvent::Retrying{missed_events_message(4, 9)},
      AgentEvent::Error{"the agent crashed"},
      AgentEvent::Error{missed_events_message(4, 9) + "!"},
      AgentEvent::Error{"events 5 to 9 of this session were missed by this connection; "
                        "session.history with after_seq 3 replays them"},
      AgentEvent::Error{"events x to 9 of this session were missed by this connection; "
                        "session.history with after_seq 4 replays them"},
      AgentEvent::Error{"session.history with after_seq 4 replays them"},
  };
  // The cases fail at different steps: Retrying at the event kind, the texts without " to " or the
  // after_seq phrase at the search, and the "!", "3" and "x" variants at the final comparison.
  for (const auto& e : others) EXPECT_EQ(missed_events_after(e), std::nullopt) << e.kind();
}

}  // namespace
}  // namespace zorbel
