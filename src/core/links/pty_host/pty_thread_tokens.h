// The tokens of the terminal listener that stand for agent threads. The
// listener's own token is the user's; an agent thread that asks the service
// for the terminal service's address gets a token of its own instead, so the
// listener knows whose connection it serves. Kept in memory only: a token
// lives as long as the listener's process. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

class PtyThreadTokens {
 public:
  // The token of `thread`: made on its first request, the same later.
  std::string token_for(uint64_t thread);
  // The thread whose token the handshake's target carries (as the
  // listener's token is carried: one "token=" query item, compared in
  // constant time); none for any other target.
  std::optional<uint64_t> thread_of(std::string_view target) const;

 private:
  mutable std::mutex mu_;
  std::map<uint64_t, std::string> tokens_;
};

}  // namespace mirvane::core
