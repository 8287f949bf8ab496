// The text block a member agent of a group chat gets for its turn: where it
// is, who else takes part, what was said since its last turn and how to
// answer (as coordinator, as participant, or free to pass).
#pragma once

#include "kestun/model.h"

#include <optional>
#include <string>
#include <vector>

namespace kestun {

struct GroupPromptInput {
  std::optional<std::string> lead;
  std::optional<std::string> folder;
  std::string group;
  std::vector<Participant> participants;
  // Only when the agent starts in a fresh session.
  std::vector<RoomMessage> earlier;
  std::vector<RoomMessage> fresh;
  std::string rules;
  UnavailableMap unavailable;
  uint64_t now = 0;
  Participant me;
  bool addressed = false;
  bool acting_lead = false;
  bool peer_messaging = false;
};

// Most earlier messages the block shows.
inline constexpr size_t kEarlierMessageLimit = 10;

std::string group_prompt_block(const GroupPromptInput& input);

}  // namespace kestun
