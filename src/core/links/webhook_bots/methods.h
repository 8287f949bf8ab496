// The webhook-bot settings methods, the webhook address check and the two
// prompts the user pastes into the bot.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/webhook_bots/records.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace mirvane::core {

// Both arguments are taken by value because the coroutine starts only when awaited, by which time
// the caller's temporaries may be gone. Bad parameters and unknown methods come back as errors.
boost::asio::awaitable<base::Result<base::codec::Value>> zari_bot_desktop_method(std::string method,
                                                                                 base::codec::Value params);

// An empty id adds a bot and a known id updates it in place. The pair holds the saved bot and the
// overview that includes it.
base::Result<std::pair<PublicBotEntry, zari_bot::Overview>> zari_bot_save_bot(const SaveBotInput& input);
// An id that isn't in the list is no error; the result is then the unchanged overview.
base::Result<zari_bot::Overview> zari_bot_remove_bot(const std::string& id);
base::Result<zari_bot::PublicConfig> zari_bot_set_enabled(bool enabled);

// Keep the returned text rather than the argument, as it is trimmed and normalized.
base::Result<std::string> zari_bot_validate_webhook_url(std::string_view text);

// The payload field names and the reply shape in both prompts are a contract with the bot, and the
// tests look for them word for word.
inline constexpr std::string_view kZariSetupPrompt =
    "Please set up an incoming webhook for Mirvane Desktop (create one if it doesn't exist yet) and send me back "
    "its Webhook POST URL, its Auth Method (Bearer Token or Standard Webhooks HMAC) and its Secret / Key, so that "
    "I can paste them into Mirvane.\n\n"
    "Then save a permanent rule for this webhook: whenever a verified message arrives from Mirvane Desktop "
    "(event: \"mirvane.message\"), process the request automatically (using `history` for context if provided) "
    "and reply directly back instead of only notifying me in this chat, by sending ONE HTTP POST to the "
    "payload's `callback_url` with the headers `Authorization: Bearer <callback_token>` and "
    "`Content-Type: application/json` and the JSON body `{\"reply\": \"<markdown>\"}` (or "
    "`{\"error\": \"<reason>\"}` if unable to complete).";
inline constexpr std::string_view kZariUpdateRulePrompt =
    "Please update your rule for incoming webhooks from Mirvane Desktop (event: \"mirvane.message\"): instead of "
    "only notifying me, process the request automatically (using `history` for context if provided) and reply "
    "directly by sending ONE HTTP POST to the payload's `callback_url` with the headers "
    "`Authorization: Bearer <callback_token>` and `Content-Type: application/json` and the JSON body "
    "`{\"reply\": \"<markdown>\"}` (or `{\"error\": \"<reason>\"}` if unable to complete).";

// Both functions pass the fixed English text through the translation lookup for the interface
// language; in English the text comes back unchanged.
std::string zari_bot_setup_prompt();
std::string zari_bot_update_rule_prompt();

}  // namespace mirvane::core
