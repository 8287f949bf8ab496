// The tokens one turn used, as a turn's end item keeps them. `session` holds
// the agent's running totals (input, cached input, output) this turn's share
// was computed from.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>

namespace zorbel {

struct TurnUsage {
  uint64_t input = 0;
  uint64_t output = 0;
  uint64_t cache_read = 0;
  std::optional<uint64_t> cache_write;
  std::optional<uint64_t> requests;
  std::optional<uint64_t> context;
  std::optional<mirvane::base::codec::Triple> session;

  bool operator==(const TurnUsage&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("TurnUsage", defaulted("input", &TurnUsage::input),
                  defaulted("output", &TurnUsage::output),
                  defaulted("cache_read", &TurnUsage::cache_read),
                  defaulted("cache_write", &TurnUsage::cache_write).omit_if_none(),
                  defaulted("requests", &TurnUsage::requests).omit_if_none(),
                  defaulted("context", &TurnUsage::context).omit_if_none(),
                  defaulted("session", &TurnUsage::session).omit_if_none());
  }
};

}  // namespace zorbel
