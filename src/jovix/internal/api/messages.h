// Answers into a chat: POST /v1/messages sends the text as bubbles (cut at
// "<|split|>", shaped for the channel) and then the attachments, in order;
// POST /v1/typing shows a typing notice. Both go through the account's
// channel client with the account's stored credentials.
#pragma once

#include "jovix/internal/api/server.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <cstddef>
#include <string_view>

namespace jovix::api {

inline constexpr std::size_t kMaxTextChars = 20000;
inline constexpr std::size_t kMaxAttachments = 10;
inline constexpr std::size_t kMaxAttachmentBytes = 25u << 20;

// Adds both routes to `server`; `store` and `box` must outlive it.
void add_message_routes(Server& server, store::Store& store, const secret::Box& box);

// The text as a WeChat chat shows it: unchanged for "plain", otherwise
// Markdown tables flattened and Markdown marks removed.
std::string wechat_text(std::string_view text, std::string_view format);

}  // namespace jovix::api
