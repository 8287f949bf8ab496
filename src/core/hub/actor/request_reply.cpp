#include "core/hub/actor/request_reply.h"

#include <utility>

namespace mirvane::core {

namespace {
// Per thread: each hub runs its steps on one thread, one step at a time.
thread_local RequestReply t_reply;
}  // namespace

void hub_request_reply_put(RequestReply reply) { t_reply = std::move(reply); }

RequestReply hub_request_reply_take() { return std::exchange(t_reply, nullptr); }

}  // namespace mirvane::core
