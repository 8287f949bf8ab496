// One webhook-bot turn: a turn opened at the relay, the message delivered
// to the bot's webhook with the callback instructions, then the relay
// polled for up to two minutes for the bot's answer.
#pragma once

#include "base/result.h"
#include "core/links/webhook_bots/formats.h"
#include "core/links/webhook_bots/relay.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirvane::core {

// Fired once by whoever stops the turn.
using ZariInterrupt = std::shared_ptr<std::atomic<bool>>;

// Time as the poll loop sees it; tests run it on a clock of their own.
struct ZariClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  // Waits for the duration or the interrupt; true when the whole duration
  // passed.
  std::function<boost::asio::awaitable<bool>(std::chrono::milliseconds, ZariInterrupt)> sleep;
};
ZariClock zari_real_clock();

struct ZariTurnResult {
  bool replied = false;  // false: no reply came
  std::string reply;
};

struct ZariTurnInput {
  BotEntry entry;
  std::string secret;
  std::string session_id;
  std::string message;
  std::vector<HistoryItem> history;
};

// `progress`, when set, must not wait.
boost::asio::awaitable<base::Result<ZariTurnResult>> zari_bot_run_turn(
    const ZariRelay& relay, ZariTurnInput input, ZariInterrupt interrupt,
    std::function<void(std::string)> progress, ZariClock clock = zari_real_clock());

boost::asio::awaitable<void> zari_bot_cancel_turn(const ZariRelay& relay, std::string request_id);

boost::asio::awaitable<bool> sleep_or_interrupt(std::chrono::milliseconds duration, ZariInterrupt interrupt);

}  // namespace mirvane::core
