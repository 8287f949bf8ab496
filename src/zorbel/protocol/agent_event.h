// One event of an agent session, tagged by `kind`, and the log entry that
// carries it (EventEnvelope). The event log writes them; every reader of the
// program reads them through AgentEvent's codec, wherever they arrive (JSON
// text of the log, a wire message's buffered body, a parsed value).
//
// Object form: {"kind": "<name>", ...fields}, `kind` anywhere. Array form:
// ["<name>", field0, field1, ...]. Inside buffered content (a wire message)
// an integer kind selects the kind of that index. An unknown kind fails.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/protocol/background_task.h"
#include "zorbel/protocol/tool_image.h"
#include "zorbel/protocol/session_status.h"
#include "zorbel/protocol/turn_outcome.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorbel {

namespace codec = mirvane::base::codec;

// To add a kind, write a struct with an operator== and a codec_layout, then append it to Variant
// and its name to kKinds at the same position, raising the array size. The reader table in the
// .cpp is built from Variant and grows with it. The order of fields in a codec_layout matters as
// well: the array form has no field names and is read by position.
struct AgentEvent {
  // Where the session stands. No default member initializer: this first
  // alternative must be default-constructible inside AgentEvent, and the
  // variant value-initialises it (idle).
  struct Status {
    SessionStatus status;
    // Each alternative needs its own equality, because AgentEvent compares through the variant;
    // drop one and comparing two events no longer compiles.
    bool operator==(const Status&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Status", codec::required("status", &Status::status));
    }
  };
  // The user's prompt as it entered the session.
  struct UserMessage {
    std::string turn_id;
    std::string text;
    bool operator==(const UserMessage&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::UserMessage",
                           codec::required("turn_id", &UserMessage::turn_id),
                           codec::required("text", &UserMessage::text));
    }
  };
  // A prompt waits behind the running turn; `position` 1 is next.
  struct Queued {
    std::string turn_id;
    uint64_t position = 0;
    bool operator==(const Queued&) const = default;
    // In array form ["queued", "t1", 2] gives turn_id "t1" and position 2, so these two entries
    // must keep their order. The position goes through codec::UsizeKind, while the other uint64_t
    // fields in these records use the codec of their type.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Queued", codec::required("turn_id", &Queued::turn_id),
                           codec::required<codec::UsizeKind>("position", &Queued::position));
    }
  };
  struct TurnStarted {
    std::string turn_id;
    bool operator==(const TurnStarted&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::TurnStarted",
                           codec::required("turn_id", &TurnStarted::turn_id));
    }
  };
  // A fragment of the answer; fragments are appended in event order.
  struct TextDelta {
    std::string text;
    // Left out of the output when unset, so a fragment without a phase has only its kind and text.
    std::optional<std::string> phase;
    bool operator==(const TextDelta&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::TextDelta", codec::required("text", &TextDelta::text),
                           codec::defaulted("phase", &TextDelta::phase).omit_if_none());
    }
  };
  // Has the same text field as TextDelta but a kind of its own, so a reader can tell the two apart
  // without looking at the content.
  struct Reasoning {
    std::string text;
    bool operator==(const Reasoning&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Reasoning", codec::required("text", &Reasoning::text));
    }
  };
  // The name is given here and not repeated in ToolEnd, so a reader that needs it at the end of a
  // call has to remember it under call_id.
  struct ToolStart {
    std::string call_id;
    std::string name;
    codec::Value input;  // as the agent gave it; null when absent
    bool operator==(const ToolStart&) const = default;
    // A missing input still loads, whereas a missing call_id or name fails the read.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::ToolStart", codec::required("call_id", &ToolStart::call_id),
                           codec::required("name", &ToolStart::name),
                           codec::defaulted("input", &ToolStart::input));
    }
  };
  struct ToolEnd {
    std::string call_id;
    // The initializer serves events built in code; when reading, the field is required, so a
    // missing result is an error and does not pass as false.
    bool ok = false;
    std::string output;
    std::vector<ToolImage> images;
    bool operator==(const ToolEnd&) const = default;
    // A missing output reads as the empty string and missing images as an empty list. Images are
    // written only when there are some, which keeps the usual text-only result short.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::ToolEnd", codec::required("call_id", &ToolEnd::call_id),
                           codec::required("ok", &ToolEnd::ok),
                           codec::defaulted("output", &ToolEnd::output),
                           codec::defaulted("images", &ToolEnd::images).omit_if_empty());
    }
  };
  struct TurnEnded {
    std::string turn_id;
    // Any other text reads as failed.
    TurnOutcome outcome = TurnOutcome::failed;
    std::optional<std::string> error;
    std::optional<codec::Value> usage;   // the agent's own usage report
    std::optional<codec::Value> timing;  // warm, launch_ms, ..., total_ms
    std::optional<std::string> text;     // the final answer, trimmed
    bool operator==(const TurnEnded&) const = default;
    // Only turn_id and outcome must be present. An outcome with unfamiliar text is tolerated, but
    // one that is absent fails the read. The four optional fields are left out when unset, so a
    // reader has to check each before using it.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::TurnEnded",
                           codec::required("turn_id", &TurnEnded::turn_id),
                           codec::required("outcome", &TurnEnded::outcome),
                           codec::defaulted("error", &TurnEnded::error).omit_if_none(),
                           codec::defaulted("usage", &TurnEnded::usage).omit_if_none(),
                           codec::defaulted("timing", &TurnEnded::timing).omit_if_none(),
                           codec::defaulted("text", &TurnEnded::text).omit_if_none());
    }
  };
  // PermissionResolved carries the same request_id, which is how an answer is matched to its
  // request.
  struct PermissionRequest {
    std::string request_id;
    std::string tool;
    std::string title;
    codec::Value input;
    std::vector<std::string> options;  // "allow", "allow_session", "deny"
    uint64_t expires_at = 0;           // Unix milliseconds
    std::optional<std::string> decided_by;
    bool operator==(const PermissionRequest&) const = default;
    // The expiry is required because its initializer, 0, would mean an instant in 1970 and make a
    // request without one look long expired. Title and input may be missing; the options may not.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::PermissionRequest",
                           codec::required("request_id", &PermissionRequest::request_id),
                           codec::required("tool", &PermissionRequest::tool),
                           codec::defaulted("title", &PermissionRequest::title),
                           codec::defaulted("input", &PermissionRequest::input),
                           codec::required("options", &PermissionRequest::options),
                           codec::required("expires_at", &PermissionRequest::expires_at),
                           codec::defaulted("decided_by", &PermissionRequest::decided_by)
                               .omit_if_none());
    }
  };
  struct PermissionResolved {
    std::string request_id;
    // A plain string that the codec does not compare with the options of the request, so a reader
    // must be ready for other text.
    std::string decision;
    std::string by;
    bool operator==(const PermissionResolved&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::PermissionResolved",
                           codec::required("request_id", &PermissionResolved::request_id),
                           codec::required("decision", &PermissionResolved::decision),
                           codec::required("by", &PermissionResolved::by));
    }
  };
  struct Heartbeat {
    std::string turn_id;
    uint64_t elapsed_ms = 0;
    uint64_t idle_ms = 0;
    // Stored as its own flag; nothing here derives it from idle_ms, so code that builds a
    // heartbeat has to set it.
    bool stalled = false;
    bool operator==(const Heartbeat&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Heartbeat", codec::required("turn_id", &Heartbeat::turn_id),
                           codec::required("elapsed_ms", &Heartbeat::elapsed_ms),
                           codec::required("idle_ms", &Heartbeat::idle_ms),
                           codec::required("stalled", &Heartbeat::stalled));
    }
  };
  struct Retrying {
    std::string message;
    bool operator==(const Retrying&) const = default;
    // The message may be missing, so {"kind": "retrying"} alone is a complete event; Error, in
    // contrast, requires its message.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Retrying",
                           codec::defaulted("message", &Retrying::message));
    }
  };
  // Both members are strings, so swapping them in an initializer still compiles: Steered{"t2",
  // "t1"} means turn_id "t2" and into_turn_id "t1".
  struct Steered {
    std::string turn_id;
    std::string into_turn_id;
    bool operator==(const Steered&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Steered", codec::required("turn_id", &Steered::turn_id),
                           codec::required("into_turn_id", &Steered::into_turn_id));
    }
  };
  struct Plan {
    codec::Value entries;  // as the agent sent it; not looked inside
    bool operator==(const Plan&) const = default;
    // The entries key must be present, but its content is kept as a raw Value, so its shape is
    // left to whoever displays it.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Plan", codec::required("entries", &Plan::entries));
    }
  };
  struct Tasks {
    std::vector<BackgroundTask> tasks;
    bool operator==(const Tasks&) const = default;
    // The list is required and has no omit rule, so an event without tasks carries an empty list,
    // unlike the images of ToolEnd.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Tasks", codec::required("tasks", &Tasks::tasks));
    }
  };
  struct Info {
    std::optional<std::string> native_id;
    std::optional<std::string> model;
    bool operator==(const Info&) const = default;
    // Each field is written only when set, so an event may report one of them alone. An unset
    // field says nothing about the value, and a reader should not take it as cleared.
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Info",
                           codec::defaulted("native_id", &Info::native_id).omit_if_none(),
                           codec::defaulted("model", &Info::model).omit_if_none());
    }
  };
  // Has no turn_id, so it cannot be tied to a turn by its content; an error that belongs to a turn
  // goes in TurnEnded::error.
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
    static constexpr auto codec_layout() {
      return codec::record("AgentEvent::Error", codec::required("message", &Error::message));
    }
  };

  // In kind-index order.
  using Variant = std::variant<Status, UserMessage, Queued, TurnStarted, TextDelta, Reasoning,
                               ToolStart, ToolEnd, TurnEnded, PermissionRequest,
                               PermissionResolved, Heartbeat, Retrying, Steered, Plan, Tasks,
                               Info, Error>;
  // Entry i must name alternative i of Variant: "queued" is 2 and so is Queued. Reading goes from
  // name to index to reader, and writing from index to name, so a swapped pair would mislabel
  // events. The static_assert in the .cpp compares only the counts, so the order is kept by hand.
  // Integer tags use these indices too, so inserting in the middle changes what existing numbers
  // mean.
  static constexpr std::array<std::string_view, 18> kKinds = {
      "status",     "user_message", "queued",          "turn_started",      "text_delta",
      "reasoning",  "tool_start",   "tool_end",        "turn_ended",        "permission_request",
      "permission_resolved",        "heartbeat",       "retrying",          "steered",
      "plan",       "tasks",        "info",            "error"};

  Variant event;

  AgentEvent() = default;
  // Lets a body convert implicitly, as in AgentEvent e = Queued{"t1", 1}. The second condition
  // keeps AgentEvent itself out, since for a non-const event this template would otherwise be a
  // closer match than the copy constructor.
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, AgentEvent>)
  AgentEvent(V&& v) : event(std::forward<V>(v)) {}

  // Compares the kind before the body, so a TextDelta and a Reasoning with equal text are
  // different.
  bool operator==(const AgentEvent&) const = default;

  size_t index() const { return event.index(); }
  // The view points at a string literal, so it stays valid after the event is gone.
  std::string_view kind() const { return kKinds[event.index()]; }
  // Null when the event is of another kind. The pointer leads into this event and must not be used
  // after the event is reassigned or destroyed.
  template <class T>
  const T* get() const { return std::get_if<T>(&event); }

  // Matches a tag value against the kinds (see the header comment); -1 after
  // recording the error in `ctx`.
  static int deserialize_kind(const codec::Value& tag, codec::Ctx& ctx);

  // Fills `out` in place: an unknown kind leaves it untouched, but a body that fails midway may
  // not, so use it only after true.
  static bool codec_read(codec::Value& v, AgentEvent& out, codec::Ctx& ctx);
  // Writes the object form with the kind first, whichever form was read. TextDelta{"hi"} gives
  // {"kind": "text_delta", "text": "hi"}.
  template <class W>
  static void codec_write(W& w, const AgentEvent& e) {
    w.begin_object();
    w.key("kind");
    w.string(e.kind());
    // The body's fields go into the object already open here, beside the tag, so no body may have
    // a field named "kind".
    std::visit([&](const auto& body) { codec::write_fields(w, body); }, e.event);
    w.end_object();
  }
};

// One entry of a session's event log, and the body of an `event` message.
struct EventEnvelope {
  std::string session_id;
  uint64_t seq = 0;
  uint64_t ts = 0;
  AgentEvent event;

  // Includes seq and ts, so the same event logged twice gives two unequal entries.
  bool operator==(const EventEnvelope&) const = default;

  // The event is nested under its own key, which keeps its fields apart from the envelope's:
  // {"session_id": "s1", "seq": 7, "ts": 1000, "event": {"kind": "info"}}. As all four are
  // required, an event of unknown kind fails the whole entry.
  static constexpr auto codec_layout() {
    return codec::record("EventEnvelope", codec::required("session_id", &EventEnvelope::session_id),
                         codec::required("seq", &EventEnvelope::seq),
                         codec::required("ts", &EventEnvelope::ts),
                         codec::required("event", &EventEnvelope::event));
  }
};

}  // namespace zorbel
