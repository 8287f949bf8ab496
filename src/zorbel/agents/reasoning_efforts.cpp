/*
 * Merges two lists into one vector in a single pass, copying elements and unwrapping objects on
 * the way.
 */
#include "zorbel/agents/reasoning_efforts.h"

namespace zorbel {

using mirvane::base::codec::Value;

std::vector<Value> reasoning_effort_values(std::span<const Value> first,
                                           std::span<const Value> second) {
  std::vector<Value> out;
  out.reserve(first.size() + second.size());
  for (auto list : {first, second}) {
    for (const Value& v : list) {
      // An object without the key is passed on whole, like a plain name.
      const Value* effort = v.is_object() ? v.find("reasoningEffort") : nullptr;
      out.push_back(effort ? *effort : v);
    }
  }
  return out;
}

}  // namespace zorbel
