// The group-chat data model: a room, its participants and messages, and the
// values routing produces. Every operation of this library works on values
// the caller passes and returns new values; nothing is kept between calls.
// Texts are UTF-8; times are Unix seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestun {

enum class ParticipantRole : uint8_t { lead = 0, member = 1, listener = 2 };

// Keywords and regular-expression patterns that call a participant in.
struct Triggers {
  std::vector<std::string> keywords;
  std::vector<std::string> patterns;
  bool operator==(const Triggers&) const = default;
};

struct Participant {
  std::string id;
  std::string name;
  // Shown to the other agents by the group prompt.
  std::string description;
  Triggers triggers;
  // The agent settings the participant runs with; the hub fills and reads
  // them, this library does not.
  std::string agent;
  std::string access;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  ParticipantRole role = ParticipantRole::member;
  bool operator==(const Participant&) const = default;
};

// Who wrote a message.
struct UserAuthor {
  std::optional<std::string> id;
  std::optional<std::string> name;
  bool operator==(const UserAuthor&) const = default;
};
struct AgentAuthor {
  std::string id;  // the writing participant's id
  bool operator==(const AgentAuthor&) const = default;
};
struct SystemAuthor {
  bool operator==(const SystemAuthor&) const = default;
};
using MessageAuthor = std::variant<UserAuthor, AgentAuthor, SystemAuthor>;

// A file attached to a message; the group prompt names it.
struct Attachment {
  std::string name;
  std::string path;
  bool operator==(const Attachment&) const = default;
};

struct RoomMessage {
  std::string id;  // "msg_" and 12 lowercase hexadecimal digits
  std::string text;
  std::vector<Attachment> attachments;
  std::optional<std::string> reply_to;
  MessageAuthor author;
  uint64_t created_at = 0;
  // The message reports a failed turn of its agent.
  bool error = false;
  bool operator==(const RoomMessage&) const = default;

  // A message written by agent `agent_id` now: a new "msg" id, no
  // attachments, no reply.
  static RoomMessage agent(std::string agent_id, std::string text, bool error);
};

// An agent that must not be chosen until `until`; only a mark with a note
// counts.
struct UnavailableMark {
  std::optional<std::string> note;
  uint64_t until = 0;
  bool operator==(const UnavailableMark&) const = default;
};
using UnavailableMap = std::map<std::string, UnavailableMark, std::less<>>;

// Who answers a user message that names nobody.
enum class RoutingMode : uint8_t {
  pick = 0,
  pick_and_triggers = 1,
  broadcast = 2,
  triggers = 3,
  triggers_or_pick = 4,
};

enum class DispatchReason : uint8_t {
  mention = 0,
  name = 1,
  all = 2,
  reply = 3,
  lead = 4,
  default_pick = 5,
  plan = 6,
  broadcast = 7,
  trigger = 8,
  only_participant = 9,
};

enum class DispatchOrder : uint8_t { sequential = 1, parallel = 2 };

// One agent chosen to answer a message.
struct DispatchTarget {
  std::string agent_id;
  // The message calls for this agent's answer; false: only invited, it may
  // pass.
  bool addressed = false;
  // It coordinates the message: answers itself or hands it on with a plan.
  bool coordinator = false;
  DispatchReason reason = DispatchReason::mention;
  bool operator==(const DispatchTarget&) const = default;
};

struct RouteDecision {
  std::vector<DispatchTarget> targets;  // in answering order
  uint32_t count = 0;
  bool truncated = false;
  DispatchOrder order = DispatchOrder::sequential;
  bool operator==(const RouteDecision&) const = default;
};

struct Room {
  std::string id;  // "room_" and 12 lowercase hexadecimal digits
  std::string name;
  std::vector<Participant> participants;  // room order
  std::vector<RoomMessage> messages;      // oldest first
  std::optional<std::string> preferred_responder;
  std::optional<std::string> lead;
  bool route_to_lead = false;
  // Longest target list routing returns; 0: no limit.
  size_t max_targets = 0;
  // 2 (parallel): several targets of one message answer at once; any other
  // value: one after another.
  uint8_t order = static_cast<uint8_t>(DispatchOrder::sequential);
  RoutingMode routing_mode = RoutingMode::pick;
  uint32_t follow_up_limit = 0;
  UnavailableMap unavailable;
  uint64_t created_at = 0;
  uint64_t updated_at = 0;

  // A new room: a new "room" id, no messages, created and updated now.
  static Room create(std::string name, std::vector<Participant> participants);
};

// The room's `order` byte as an order.
DispatchOrder order_of(const Room& room);

// A new short random id: `prefix`, "_", and 12 lowercase hexadecimal digits
// (48 random bits of a version-4 UUID).
std::string kestun_new_id(std::string_view prefix);

// The current UTC time in Unix seconds; 0 before 1970.
uint64_t utc_now_secs();

// The first participant whose id is `id`, or nothing.
const Participant* find_participant(const Room& room, std::string_view id);

// Available unless `unavailable` holds a mark for `agent_id` with a note
// and an `until` later than `now`.
bool is_available(const UnavailableMap& unavailable, std::string_view agent_id, uint64_t now);
// The mark's note exactly when the agent is not available.
std::optional<std::string> unavailable_note(const UnavailableMap& unavailable,
                                            std::string_view agent_id, uint64_t now);

}  // namespace kestun
