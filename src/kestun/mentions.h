// Whom a message addresses: "@name" mentions of participants, the mention
// of everybody, and participants named without "@".
#pragma once

#include "kestun/model.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestun {

struct Mentions {
  // Each mentioned participant once, in the order of its first counted
  // mention.
  std::vector<std::string> agent_ids;
  // The text mentions everybody ("@all", "@everyone", "@所有人").
  bool all = false;
  bool operator==(const Mentions&) const = default;
};

// "@name" mentions in any letter case. A mention counts when the "@" does
// not follow a letter, digit, "." or "_", and the name is not followed by a
// letter, digit, "-" or "_". Longer names claim their place first, so
// "@Ann Lee" is not also a mention of Ann.
Mentions parse_mentions(std::string_view text, const std::vector<Participant>& participants);

// Whether the (already lower-cased) text mentions everybody.
bool mentions_all(std::string_view lowered);

// Participants named without "@" (names of 2 characters or more, any
// letter case). Names that begin or end with an ASCII word character must
// not touch another one there (nor a "-" after them); other names, such as
// Chinese ones, are found anywhere.
std::vector<std::string> find_name_mentions(std::string_view text,
                                            const std::vector<Participant>& participants);

}  // namespace kestun
