// libFuzzer target: the group-chat readers of agent and user text. Any
// input must leave plan tags, mentions and routing consistent: stripped
// text holds no tag and strips to itself, a plan names only participants
// and each once, mentions name each participant once, and routing chooses
// only participants.
#include "kestun/mentions.h"
#include "kestun/plan.h"
#include "kestun/routing.h"
#include "kestun/unicode.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace kestun;

// Built once and shared by all runs, so it is const and routing works on copies. The names are
// chosen to collide: "Ann" begins both "Ann Lee" and "ann-bot", one name is empty, and two are
// outside ASCII.
const Room& room() {
  static const Room r = [] {
    Room room;
    room.participants = {
        Participant{.id = "p1", .name = "Ann"},
        Participant{.id = "p2", .name = "Ann Lee", .role = ParticipantRole::lead},
        Participant{.id = "p3", .name = "小明", .triggers = {{"deploy"}, {"v[0-9]+"}}},
        Participant{.id = "p4", .name = "ann-bot", .role = ParticipantRole::listener},
        Participant{.id = "p5", .name = ""},
        Participant{.id = "p6", .name = "ΣΟΦΙΑ"},
    };
    // The calls below pass 50 as the current time, before this mark ends at 100, so they run with
    // one participant marked unavailable.
    room.unavailable["p1"] = {"away", 100};
    return room;
  }();
  return r;
}

bool is_participant(const std::string& id) { return find_participant(room(), id) != nullptr; }

template <class List, class Id>
void check_unique_participants(const List& list, Id id_of) {
  std::set<std::string> seen;
  for (const auto& e : list) {
    // The lambdas return a string by value; binding it to a const reference keeps that temporary
    // alive to the end of the loop body.
    const std::string& id = id_of(e);
    // A trap ends the process, which libFuzzer reports together with the input that led to it.
    if (!is_participant(id) || !seen.insert(id).second) __builtin_trap();
  }
}

bool holds_tag_start(std::string_view s) {
  const std::string_view needle = "<kestun-plan";
  // Adding on the left avoids an unsigned wrap-around when the text is shorter than the needle.
  for (size_t i = 0; i + needle.size() <= s.size(); ++i)
    if (eq_ignore_ascii_case(s.substr(i, needle.size()), needle)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string stripped = strip_plan_tags(text);
  // Cutting out a tag can join the text around it into a new one, as in "<kestun-" and "plan" on
  // either side, so a single clean pass is not taken for granted.
  if (holds_tag_start(stripped) || strip_plan_tags(stripped) != stripped) __builtin_trap();

  if (auto plan = parse_plan(text, room().participants, room().unavailable, 50)) {
    // Input without a plan skips this block; a plan that is returned must have a target and carry
    // the same text that stripping gives.
    if (plan->targets.empty() || plan->text != stripped) __builtin_trap();
    check_unique_participants(plan->targets, [](const DispatchTarget& t) { return t.agent_id; });
  }

  const Mentions mentions = parse_mentions(text, room().participants);
  check_unique_participants(mentions.agent_ids, [](const std::string& id) { return id; });
  check_unique_participants(find_name_mentions(text, room().participants),
                            [](const std::string& id) { return id; });

  RoomMessage message;
  message.text = std::string(text);
  for (uint8_t mode = 0; mode <= 4; ++mode) {
    // A new copy for each mode, because the shared room cannot be changed.
    Room r = room();
    r.routing_mode = static_cast<RoutingMode>(mode);
    RouteDecision d = route_user_message(r, message, 50);
    check_unique_participants(d.targets, [](const DispatchTarget& t) { return t.agent_id; });
  }
  return 0;
}
