// Delivering a prompt queued here for a thread that runs on another device:
// its attachments are moved to that device first, then the prompt is handed
// to the device's hub with `threads.prompt` {thread, turn_id, message}. The
// outcome comes back to the hub in a step of its own: a reply takes the
// prompt off the queue and applies the device's run state of the thread;
// a failure stays on the prompt as its error until the user retries or
// removes it (core/hub/runs/prompt_outbox.h). One attempt per call; nothing is retried.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"
#include "core/model/threads/thread.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mirvane::core {

// Moves a message's attachments to `device`: the new paths there, or an
// error text.
using AttachmentSender =
    std::function<boost::asio::awaitable<std::variant<std::vector<std::filesystem::path>, std::string>>(
        const std::string& device, const UserMessage& message)>;
// One call of a method on the device's service.
using DeviceCall = std::function<boost::asio::awaitable<base::Result<base::codec::Value>>(
    const std::string& device, std::string method, base::codec::Value params)>;

// The device's `mirvane` service through its bridge client.
DeviceCall device_call_default();
// send_attachments_to_device with the devices' service clients.
AttachmentSender attachment_sender_default();

// The params of `threads.prompt`; `thread` is sent without items, device
// and device name.
base::Result<base::codec::Value> prompt_params(const Thread& thread, const std::string& turn_id,
                                               const UserMessage& message);

// One delivery attempt; the reply's value or the error text.
boost::asio::awaitable<HubReply> deliver_prompt_elsewhere(DeviceCall call, AttachmentSender attach,
                                                          std::string device, Thread thread,
                                                          std::string turn_id, UserMessage message);

// The outcome step. An error fails the thread's outbox prompt with it
// (the prompt stays, and the error becomes the thread's note) and ends a
// scheduled-task run that waited on the turn. A reply takes the prompt out
// of the outbox and takes the owner's queue (and, when its `live` reads,
// its running, steering and note state) for the thread.
void hub_prompt_delivered(HubActor& hub, const HubCtx& ctx, std::uint64_t thread_id,
                          const std::string& turn_id, const HubReply& outcome);

}  // namespace mirvane::core
