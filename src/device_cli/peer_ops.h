// Private questions from an agent or a user to a bot or a local coding
// agent, under the delegation limits, shared by `mirvane ask` and the MCP
// server's ask_peer tool.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/bots/bot_records.h"
#include "core/model/threads/peer_exchange.h"
#include "device_cli/caller_context.h"
#include "device_cli/service_call.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

// How long an ask waits for the peer's answer.
inline constexpr std::chrono::seconds kAskWaitLimit{600};

struct AskWait {
  std::chrono::milliseconds interval{800};
  // Set by another thread to stop waiting; the ask then ends as still
  // working.
  const std::atomic<bool>* cancel = nullptr;
};

// `args`: target, query, context, wait (anything but false waits),
// project. The bot is asked through its private chat, a local agent in a
// new thread; the exchange is recorded on the caller's thread. The answer
// sentence, or without wait the compact JSON of where it will appear.
base::Result<std::string> peer_ops_ask(const TargetDevice& device, const base::codec::Value& args,
                                       const CallerContext& caller, const AskWait& how = {});

// The `ask` command's question: the arguments object from its options and
// the caller from them and the environment's delegation state.
struct AskRequest {
  std::string target;
  std::string message;
  std::optional<std::string> context;
  std::optional<std::string> project;
  bool wait = true;
  std::optional<std::uint64_t> thread;
  std::optional<std::string> from;
};
base::Result<std::string> peer_ops_ask_cli(const TargetDevice& device, const AskRequest& request);

// "bots.record_peer_exchange" on `thread` (nothing without one); the
// outcome is ignored.
void peer_ops_record_exchange(const TargetDevice& device, std::optional<std::uint64_t> thread,
                              const PeerExchange& exchange);

}  // namespace mirvane::core
