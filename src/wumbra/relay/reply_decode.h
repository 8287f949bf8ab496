// Replies of the relay's HTTP API as records or errors: a 2xx body holds
// the expected record; any other status gives ApiError with the message of
// its ErrorBody, or else its whole text.
#pragma once

#include "wumbra/relay/records.h"
#include "wumbra/relay/relay_error.h"

#include <string>
#include <string_view>

namespace wumbra {

struct RelayReply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
  // The body could not be read whole (broken off, or over the limit).
  bool body_failed = false;
};

// The record of a 2xx reply, else ApiError from an ErrorBody or the text.
template <class T>
RelayResult<T> relay_decode_reply(const RelayReply& reply);

// The message of an error reply: the ErrorBody's `error`, else the body
// decoded by its Content-Type character set (UTF-8 when none or unknown,
// malformed bytes as U+FFFD).
std::string relay_error_message(const RelayReply& reply);
RelayError relay_decode_error(std::string_view what, mirvane::base::Error cause);

template <class T>
RelayResult<T> relay_decode_reply(const RelayReply& reply) {
  if (reply.status < 200 || reply.status > 299)
    return RelayError::api_error({static_cast<std::uint16_t>(reply.status), relay_error_message(reply)});
  if (reply.body_failed)
    return relay_decode_error("reply", mirvane::base::Error("the reply body could not be read whole"));
  auto rec = read_relay_record<T>(reply.body);
  if (!rec) return relay_decode_error("reply", std::move(rec).error());
  return std::move(*rec);
}

}  // namespace wumbra
