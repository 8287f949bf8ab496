/*
 * Creates rooms and messages, with a random id and the current time from two shared helpers, and
 * looks up participants, dispatch order and availability from the arguments alone, the time
 * included as `now`.
 */
#include "kestun/model.h"

#include "base/uuid.h"

#include <chrono>

namespace kestun {

std::string kestun_new_id(std::string_view prefix) {
  // The first 12 digits of the UUID hold no version digit: 48 random bits.
  const std::string hex = mirvane::base::uuid_simple(mirvane::base::uuid_v4());
  std::string id(prefix);
  id += '_';
  id += hex.substr(0, 12);
  return id;
}

uint64_t utc_now_secs() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // A clock set before 1970 gives a negative count, which the cast alone would turn into a huge
  // time.
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

RoomMessage RoomMessage::agent(std::string agent_id, std::string text, bool error) {
  RoomMessage m;
  m.id = kestun_new_id("msg");
  m.text = std::move(text);
  m.author = AgentAuthor{std::move(agent_id)};
  m.created_at = utc_now_secs();
  m.error = error;
  return m;
}

Room Room::create(std::string name, std::vector<Participant> participants) {
  Room room;
  room.id = kestun_new_id("room");
  room.name = std::move(name);
  room.participants = std::move(participants);
  // One clock reading serves both fields, so a new room's two times are equal.
  room.created_at = room.updated_at = utc_now_secs();
  return room;
}

DispatchOrder order_of(const Room& room) {
  return room.order == static_cast<uint8_t>(DispatchOrder::parallel) ? DispatchOrder::parallel
                                                                     : DispatchOrder::sequential;
}

// The pointer refers into room.participants and lasts only until that vector changes or the room
// goes.
const Participant* find_participant(const Room& room, std::string_view id) {
  for (const auto& p : room.participants)
    if (p.id == id) return &p;
  return nullptr;
}

std::optional<std::string> unavailable_note(const UnavailableMap& unavailable,
                                            std::string_view agent_id, uint64_t now) {
  if (unavailable.empty()) return std::nullopt;
  auto it = unavailable.find(agent_id);
  // A mark ends at `until` itself: with 100 it holds at 99 and no longer at 100.
  if (it == unavailable.end() || !it->second.note || it->second.until <= now) return std::nullopt;
  return it->second.note;
}

bool is_available(const UnavailableMap& unavailable, std::string_view agent_id, uint64_t now) {
  return !unavailable_note(unavailable, agent_id, now).has_value();
}

}  // namespace kestun
