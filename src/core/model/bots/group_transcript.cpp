/*
 * Turns chat messages into speaker and text pairs, looking up each bot's present name by its id.
 */
#include "core/model/bots/group_transcript.h"

namespace mirvane::core {

std::vector<std::pair<std::string, std::string>> group_transcript_lines(
    const std::vector<GroupMessage>& messages, const std::vector<Bot>& bots) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& m : messages) {
    if (m.error) continue;
    std::string speaker = "User";
    if (m.from) {
      // Set before the search, so it stands when no bot has the id; a match overwrites it.
      speaker = "(removed bot)";
      for (const auto& b : bots) {
        if (b.id == *m.from) {
          speaker = "@" + b.name;
          break;
        }
      }
    }
    lines.emplace_back(std::move(speaker), m.text);
  }
  return lines;
}

}  // namespace mirvane::core
