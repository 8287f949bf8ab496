// How a turn ended: its agent finished it (completed), it was interrupted
// (aborted), or it failed. The `turn_ended` event carries it as its text,
// read once here.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorbel {

enum class TurnOutcome : std::uint8_t { completed, aborted, failed };

// The outcome its text names; nullopt for any other text.
std::optional<TurnOutcome> parse_turn_outcome(std::string_view text);

// "completed", "aborted", "failed".
std::string_view turn_outcome_text(TurnOutcome outcome);

}  // namespace zorbel

namespace mirvane::base::codec {

// Stored as its text. A text naming no outcome reads as failed: a turn is
// only shown as done when its agent said so.
template <>
struct Codec<zorbel::TurnOutcome> {
  static bool read(Value& v, zorbel::TurnOutcome& out, Ctx& ctx) {
    if (!v.is_string()) return ctx.invalid_type(v, "a string");
    out = zorbel::parse_turn_outcome(v.as_string()).value_or(zorbel::TurnOutcome::failed);
    return true;
  }
  template <class W>
  static void write(W& w, zorbel::TurnOutcome outcome) {
    w.string(zorbel::turn_outcome_text(outcome));
  }
};

}  // namespace mirvane::base::codec
