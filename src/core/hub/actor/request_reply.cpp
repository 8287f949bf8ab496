#include "core/hub/actor/request_reply.h"

#include <memory>
#include <utility>

namespace mirvane::core {

namespace {
// Per thread: each hub runs its steps on one thread, one step at a time.
// A plain pointer, so nothing is destroyed with the thread: the loop takes
// the slot again within the step that put it.
thread_local RequestReply* t_reply = nullptr;
}  // namespace

void hub_request_reply_put(RequestReply reply) {
  std::unique_ptr<RequestReply> before(std::exchange(t_reply, nullptr));
  if (reply) t_reply = new RequestReply(std::move(reply));
}

RequestReply hub_request_reply_take() {
  std::unique_ptr<RequestReply> held(std::exchange(t_reply, nullptr));
  return held ? std::move(*held) : nullptr;
}

}  // namespace mirvane::core
