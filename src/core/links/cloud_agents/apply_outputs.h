// Pointing a cloud-agent answer at the files its turn stored: links that
// name a stored file lead to the local copy, and stored files the answer
// does not link are appended as links to their saved paths, so the
// transcript names every file.
#pragma once

#include "core/links/cloud_agents/reply_files.h"

#include <string>
#include <vector>

namespace mirvane::core {

std::string apply_cloud_turn_outputs(std::string answer, const std::vector<CloudTurnOutput>& outputs);

}  // namespace mirvane::core
