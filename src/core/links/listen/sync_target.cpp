#include "core/links/listen/sync_target.h"

#include "core/links/control_socket/control_protocol.h"

namespace mirvane::core {

std::optional<SyncCarrier> target_carrier(std::string_view target,
                                          const std::array<std::string, 3>& tokens) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  std::optional<SyncCarrier> found;
  for (;;) {
    auto amp = query.find('&');
    std::string_view segment = query.substr(0, amp);
    if (segment.starts_with("token=")) {
      segment.remove_prefix(6);
      for (std::size_t i = 0; i < tokens.size(); ++i)
        if (control_token_equal(segment, tokens[i])) found = static_cast<SyncCarrier>(i);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return found;
}

std::string_view target_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  return path.empty() ? std::string_view("/") : path;
}

}  // namespace mirvane::core
