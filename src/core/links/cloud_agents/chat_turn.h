// One cloud-agent turn: the prompt (with its images) goes to the service in
// one streamed chat-completions request, the reply is read as it arrives
// and reported as events, and once it is complete the files it produced
// and the images it links to are stored in the thread's folder.
#pragma once

#include "base/result.h"
#include "core/links/cloud_agents/reply_files.h"
#include "core/links/cloud_agents/stream.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// Set by whoever may stop the turn; read by the turn at each network wait.
using TurnStop = std::shared_ptr<std::atomic<bool>>;

// How long the service may send nothing (no head, no piece of the reply)
// before the turn ends with an error.
inline constexpr std::chrono::milliseconds kBrindlowIdleLimit{std::chrono::minutes(5)};

struct ChatTurnInput {
  std::string agent_id;
  std::string session_name;
  std::string prompt;
  std::vector<std::filesystem::path> image_paths;
  std::optional<std::string> prepare_failure;
  uint64_t thread_id = 0;
  std::chrono::milliseconds idle_limit = kBrindlowIdleLimit;
};

// `events`, when set, must not wait. A service silent for `idle_limit` ends
// the turn with an error saying so; the reply text is kept to
// `kMaxCloudReply` bytes (see TurnSink).
boost::asio::awaitable<base::Result<std::vector<CloudTurnOutput>>> brindlow_chat_turn(
    ChatTurnInput input, TurnStop stop, std::function<void(CloudTurnEvent)> events);

// An attached image as a data URL: png, jpg, jpeg, gif or webp of at most
// 10 MiB; none otherwise.
std::optional<std::string> image_data_url(const std::filesystem::path& path);

}  // namespace mirvane::core
