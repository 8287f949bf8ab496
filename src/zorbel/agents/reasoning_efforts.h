// The reasoning efforts an agent lists for a model.
#pragma once

#include "base/codec/value.h"

#include <span>
#include <vector>

namespace zorbel {

// Agents give their supported efforts either as plain names or as objects
// carrying the name in "reasoningEffort"; both come out as the effort
// value. The two lists are taken one after the other, in order.
std::vector<mirvane::base::codec::Value> reasoning_effort_values(
    std::span<const mirvane::base::codec::Value> first,
    std::span<const mirvane::base::codec::Value> second = {});

}  // namespace zorbel
