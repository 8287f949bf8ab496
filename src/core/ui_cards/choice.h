// Multiple-choice questions that choice detection finds in an agent's
// reply text.
#pragma once

#include <string>
#include <vector>

namespace mirvane::core {

struct ChoiceOption {
  std::string key;    // the option's marker as the agent wrote it ("A", "1", ...)
  std::string label;  // the option's text without its recommendation marker
  bool recommended = false;
};

struct ChoiceQuestion {
  std::vector<ChoiceOption> options;  // in the order the agent wrote them
};

}  // namespace mirvane::core
