// A new, empty thread record.
#pragma once

#include "core/threads/thread.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// Id: the low 53 bits of a fresh random UUID, whose text is the creation
// key; title "New thread"; the given folder, agent and access; updated now;
// everything else empty.
Thread thread_new(std::optional<std::filesystem::path> project, std::string agent, std::string access);

}  // namespace mirvane::core
