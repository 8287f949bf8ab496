/*
 * Reads a queued prompt's delivery state from JSON, parses whole queues and makes turn ids. The
 * reader must accept the same four names and shapes that PromptState::codec_write produces.
 */
#include "core/model/threads/pending_prompt.h"

#include "base/uuid.h"

namespace mirvane::core {

bool PromptState::codec_read(base::codec::Value& v, PromptState& out, base::codec::Ctx& ctx) {
  using namespace base::codec;
  // The order sets ext.index for the switch below, so a name and its case must move together.
  static constexpr std::array<std::string_view, 4> kNames = {"Waiting", "Sending", "Accepted",
                                                             "Failed"};
  External ext;
  if (!read_external(v, kNames, ext, ctx)) return false;
  switch (ext.index) {
    case 0:
      if (!external_unit(ext, ctx)) return false;
      out.state = Waiting{};
      return true;
    case 1:
      if (!external_unit(ext, ctx)) return false;
      out.state = Sending{};
      return true;
    case 2: {
      PromptAccepted accepted;
      // `out` is assigned only after the payload was read, so a failure leaves its old state.
      if (!deserialize_accepted(ext, accepted, ctx)) return false;
      out.state = accepted;
      return true;
    }
    default: {
      Failed failed;
      if (!external_newtype(ext, failed.reason, ctx)) return false;
      out.state = std::move(failed);
      return true;
    }
  }
}

base::Result<std::vector<PendingPrompt>> pending_prompts_from_json_value(base::codec::Value v) {
  return base::codec::from_value<std::vector<PendingPrompt>>(std::move(v));
}

std::string new_turn_id() { return base::uuid_hyphenated(base::uuid_v4()); }

}  // namespace mirvane::core
