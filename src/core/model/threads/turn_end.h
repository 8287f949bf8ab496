// Two bodies of the thread layer's externally tagged records: the content of
// the transcript item `TurnEnd` ({"TurnEnd": {...}}) and of the prompt state
// `Accepted` ({"Accepted": {"queued": true}}). The owners' readers find the
// variant with codec::read_external and hand the content here:
//   codec::External ext; ... codec::external_struct(ext, turn_end, ctx);
// A bare variant name, null, an array or any non-object fails.
#pragma once

#include "base/codec/codec.h"
#include "zorbel/protocol/turn_usage.h"

#include <cstdint>
#include <optional>

namespace mirvane::core {

// The item that closes a turn in the transcript.
struct TurnEnd {
  std::optional<uint64_t> ms;  // the turn's duration (total_ms of its timing)
  std::optional<uint64_t> at;  // when it ended, Unix seconds
  std::optional<zorbel::TurnUsage> usage;

  bool operator==(const TurnEnd&) const = default;

  // `ms` and `at` are written as null when none; `usage` is left out.
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("TurnEnd", defaulted("ms", &TurnEnd::ms), defaulted("at", &TurnEnd::at),
                  defaulted("usage", &TurnEnd::usage).omit_if_none());
  }
};

// The prompt state `Accepted`: whether the accepted prompt waits in the
// session's queue behind a running turn.
struct PromptAccepted {
  bool queued = false;

  bool operator==(const PromptAccepted&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Accepted", required("queued", &PromptAccepted::queued));
  }
};

// Read the content under the variant names `TurnEnd` and `Accepted`.
bool deserialize_turn_end(const base::codec::External& variant, TurnEnd& out,
                          base::codec::Ctx& ctx);
bool deserialize_accepted(const base::codec::External& variant, PromptAccepted& out,
                          base::codec::Ctx& ctx);

}  // namespace mirvane::core
