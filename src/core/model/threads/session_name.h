// The names of the agent sessions the hub creates for its threads:
// "mirvane:<thread>:<agent>", with ":<epoch>" after a fresh start.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane::core {

// The thread a session name belongs to; none for a name of another form.
std::optional<std::uint64_t> session_name_thread(std::string_view name);

}  // namespace mirvane::core
