// What one "/machine/poll" reply gives the link: a changed body limit, the
// requests among its "messages" (other kinds and unreadable elements are
// skipped) and the cursor to acknowledge next. A reply that is not an object
// gives nothing but may still carry no body limit.
#pragma once

#include "base/codec/value.h"
#include "zorbel/protocol/wire.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zorbel {

struct PollReply {
  std::optional<uint64_t> max_body;
  std::vector<WireMsg::Request> requests;
  std::optional<uint64_t> cursor;
};

PollReply read_poll_reply(mirvane::base::codec::Value reply);

}  // namespace zorbel
