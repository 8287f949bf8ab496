// Queued prompts as they travel as JSON: the queue's own record
// (PendingPrompt with its PromptState) and the live feed's view of it
// (Pending, whose state is a plain text).
#pragma once

#include "base/codec/codec.h"
#include "core/model/threads/turn_end.h"
#include "core/model/threads/user_message.h"

#include <array>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::core {

// The delivery state of a queued prompt: "Waiting", "Sending",
// {"Accepted": {"queued": b}} or {"Failed": "<reason>"}.
struct PromptState {
  struct Waiting {
    bool operator==(const Waiting&) const = default;
  };
  struct Sending {
    bool operator==(const Sending&) const = default;
  };
  struct Failed {
    std::string reason;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Waiting, Sending, PromptAccepted, Failed> state;

  bool operator==(const PromptState&) const = default;

  static bool codec_read(base::codec::Value& v, PromptState& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const PromptState& s) {
    std::visit(
        [&](const auto& st) {
          using S = std::decay_t<decltype(st)>;
          if constexpr (std::is_same_v<S, Waiting>) {
            w.string("Waiting");
          } else if constexpr (std::is_same_v<S, Sending>) {
            w.string("Sending");
          } else if constexpr (std::is_same_v<S, PromptAccepted>) {
            w.begin_object();
            w.key("Accepted");
            base::codec::Codec<PromptAccepted>::write(w, st);
            w.end_object();
          } else {
            w.begin_object();
            w.key("Failed");
            w.string(st.reason);
            w.end_object();
          }
        },
        s.state);
  }
  static base::Result<PromptState> deserialize(base::codec::Value v) {
    return base::codec::from_value<PromptState>(std::move(v));
  }
};

struct PendingPrompt {
  std::string turn_id;
  UserMessage message;
  PromptState state;

  bool operator==(const PendingPrompt&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("PendingPrompt", required("turn_id", &PendingPrompt::turn_id),
                  required("message", &PendingPrompt::message),
                  required("state", &PendingPrompt::state));
  }
  // Object or array form.
  static base::Result<PendingPrompt> from_json_array(base::codec::Value v) {
    return base::codec::from_value<PendingPrompt>(std::move(v));
  }
};

// A thread's queue: the first failing element fails the queue.
base::Result<std::vector<PendingPrompt>> pending_prompts_from_json_value(base::codec::Value v);

// A queued prompt as the live thread feed carries it.
struct Pending {
  std::string turn_id;
  UserMessage message;
  std::string state;
  std::optional<std::string> error;

  bool operator==(const Pending&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Pending", required("turn_id", &Pending::turn_id),
                  required("message", &Pending::message), required("state", &Pending::state),
                  defaulted("error", &Pending::error).omit_if_none());
  }
  static base::Result<Pending> from_json_value(base::codec::Value v) {
    return base::codec::from_value<Pending>(std::move(v));
  }
};

// A new turn id: a random version-4 UUID, hyphenated, lower case.
std::string new_turn_id();

}  // namespace mirvane::core
