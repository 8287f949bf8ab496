// Answers going back to IM: the reply route of each hub thread, the queue
// that carries a bot's answers from the hub to the reply sender, and the
// typing notices shown in a chat while its bot works.
//
// The hub only appends to the queue (never waits); the reply sender and the
// typing tasks run on the bridge's strand.
#pragma once

#include "base/result.h"
#include "core/model/threads/group_message.h"
#include "core/links/jovix/jovix_sidecar.h"
#include "core/model/threads/user_message.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::im {

// One bot answer to deliver to an IM chat.
struct ImReply {
  std::string target_kind;  // "bot" or "group"
  std::string target_id;
  std::string speaker;
  std::string text;
  std::vector<std::filesystem::path> attachments;
  uint64_t thread_id = 0;
  bool show_speaker = false;
  bool is_error = false;
};

// Where a thread's answers go back to.
struct ImRoute {
  std::string account_id;
  std::string chat_id;
  bool operator==(const ImRoute&) const = default;
};
std::optional<ImRoute> im_bridge_route_of(uint64_t thread);

// Sets the thread's route to the message's IM origin, or clears it when
// the message has none (or an origin without account or chat).
void im_bridge_remember_route(uint64_t thread, const std::optional<ImSource>& source);

// Called by the hub for each bot message appended to a bot's or a group's
// chat thread; queues it unless it has nothing to show in IM or the reply
// sender was never started. Never waits.
void im_bridge_post_reply(uint64_t thread, std::string target_kind, std::string target_id, std::string speaker,
                          bool show_speaker, const GroupMessage& message);

// Whether a bot message has anything to show in IM: not a bare work note,
// not blank without files.
bool im_bridge_shows_in_im(const GroupMessage& message);

// The text sent for an answer.
std::string im_bridge_reply_text(const ImReply& reply);

// Opens the reply queue and starts the reply sender on `strand`; once per
// process (later calls do nothing).
void im_bridge_start_replies(boost::asio::strand<boost::asio::any_io_executor> strand);

// Takes the queued replies without waiting.
std::vector<ImReply> im_bridge_take_queued_replies();

// Delivers one reply (the sender's steps for one record).
boost::asio::awaitable<void> im_bridge_deliver_reply(ImReply reply);

// Typing notices of one chat: a new task replaces an older one of the same
// chat; stopping cancels it. Both run on the bridge's strand.
void im_bridge_start_typing(jovix::SidecarEndpoint endpoint, std::string account_id, std::string chat_id);
void im_bridge_stop_typing(const std::string& account_id, const std::string& chat_id);
// Whether a typing task of the chat is registered.
bool im_bridge_typing_active(const std::string& account_id, const std::string& chat_id);

}  // namespace mirvane::core::im
