// Keeping the HTTP transport's send bodies within the hub's body limit:
// the limit announced in a hub reply, the splitting of one large message
// into `part` messages, and the packing of message texts into bodies of the
// form {"messages":[<text>,<text>,...]}.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/protocol/wire.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

inline constexpr uint64_t kMinBodyLimit = 1024;
inline constexpr uint64_t kMaxBodyLimit = 262144;
inline constexpr size_t kMaxTextsPerBody = 500;

// A limit brought into 1024..262144.
uint64_t clamp_body_limit(uint64_t value);

// The reply's non-negative integer `max_body`, clamped; none otherwise.
std::optional<uint64_t> max_body_from_reply(const mirvane::base::codec::Value& reply);

// The message's own text when it is at most limit - 16 bytes long, else
// its parts in index order, all under one fresh 32-digit id.
mirvane::base::Result<std::vector<std::string>> split_into_parts(const WireMsg& msg,
                                                                 uint64_t limit);

// The same for a message already written as its compact text.
mirvane::base::Result<std::vector<std::string>> split_text_into_parts(std::string text,
                                                                      uint64_t limit);

// One body from the front of `queue` (which must not be empty): the first
// text whatever its size, then more while the body stays within `limit`
// and holds at most 500 texts.
std::string build_send_body(std::deque<std::string>& queue, uint64_t limit);

// Every body of `queue`, emptying it.
std::vector<std::string> build_send_bodies(std::deque<std::string>& queue, uint64_t limit);

}  // namespace zorbel
