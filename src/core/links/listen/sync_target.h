// Reading a sync connection's handshake target: which carrier's token its
// query holds, and the path it asks for.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

enum class SyncCarrier { core, relay, peer };

// The carrier whose token is one `&`-separated segment of the target's query
// ("token=" and the token, byte for byte); none without one. Every segment is
// compared with every token in constant time.
std::optional<SyncCarrier> target_carrier(std::string_view target,
                                          const std::array<std::string, 3>& tokens);

// The target before its query; "/" when that is empty.
std::string_view target_path(std::string_view target);

}  // namespace mirvane::core
