// One private question of a bot to another bot, with its outcome: kept in
// the messages of a thread's group chat and shown while it runs.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

struct PeerExchange {
  std::string id;
  std::string from_name;
  std::optional<std::string> to_bot_id;
  std::string to_name;
  std::optional<std::string> to_avatar;
  std::string query;
  std::optional<std::string> reply;
  std::optional<std::string> error;
  std::optional<uint64_t> target_chat_id;
  uint64_t at = 0;

  bool operator==(const PeerExchange&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using P = PeerExchange;
    return record("PeerExchange", required("id", &P::id), required("from_name", &P::from_name),
                  defaulted("to_bot_id", &P::to_bot_id).omit_if_none(),
                  required("to_name", &P::to_name), defaulted("to_avatar", &P::to_avatar).omit_if_none(),
                  required("query", &P::query), defaulted("reply", &P::reply).omit_if_none(),
                  defaulted("error", &P::error).omit_if_none(),
                  defaulted("target_chat_id", &P::target_chat_id).omit_if_none(),
                  required("at", &P::at));
  }
};

}  // namespace mirvane::core
