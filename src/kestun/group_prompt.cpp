/*
 * Builds the text a group member reads at its turn, in a fixed sequence: who is present, the
 * rules, earlier messages, new messages, then the instructions. Standing facts about the agent,
 * such as being the lead, are kept apart from its part in this turn, and the two together choose
 * the closing instructions. Everything comes from the input, including the current time, so equal
 * inputs give equal text.
 */
#include "kestun/group_prompt.h"

#include "kestun/context.h"
#include "kestun/unicode.h"

namespace kestun {

namespace {

// The parts come in a fixed order, each left out when it does not apply: a lead with a role reads
// "@Ann [Lead] (planner)", and an unavailable note would follow that.
std::string other_label(const Participant& p, const GroupPromptInput& in) {
  std::string label = "@" + p.name;
  if (in.lead && *in.lead == p.id) label += " [Lead]";
  if (std::string_view role = trim(p.description); !role.empty()) {
    label += " (";
    label += role;
    label += ")";
  }
  // The note depends on the time in the input: a mark that runs until 200 shows at 100 and is gone
  // at 200.
  if (auto note = unavailable_note(in.unavailable, p.id, in.now)) label += " [unavailable: " + *note + "]";
  return label;
}

// Messages of the user or the system hold no AgentAuthor, so the lookup gives null and they count
// as nobody's own.
bool written_by(const RoomMessage& m, const std::string& id) {
  const auto* agent = std::get_if<AgentAuthor>(&m.author);
  return agent && agent->id == id;
}

constexpr std::string_view kReplyRule =
    "Reply as your next message in the group: it is posted directly as yours, so do not prefix your own "
    "name. To hand off work to another agent in the group or ask them to chime in publicly, mention them "
    "by @name; they will answer after you. Mention another agent only when you genuinely need them to act.";

// The tag spelled here must stay the one that parse_plan and strip_plan_tags work on; if they
// drift apart, agents would be told to write a directive nobody reads.
constexpr std::string_view kLeadInstructions =
    "\n\nYou are the Acting Lead Coordinator for this message. Decide semantically how the group should "
    "handle it:\n1. If YOU can answer directly (general Q&A, chat, or a task within your own role), reply "
    "directly with your answer (do NOT emit `<kestun-plan>`).\n2. If another specific teammate is clearly "
    "the right specialist to answer, OR if everyone in the group should participate (e.g., counting off, "
    "taking turns, group discussion/comfort, or independent parallel brainstorming), output ONLY a single "
    "silent directive with no other text:\n- Single specialist: `<kestun-plan targets=\"@Name\" />`\n- "
    "Everyone one-by-one (each sees earlier replies): `<kestun-plan targets=\"@all\" order=\"sequential\" "
    "/>`\n- Everyone simultaneously (independent blind replies): `<kestun-plan targets=\"@all\" "
    "order=\"parallel\" />`\nThis directive is hidden from the user and KESTUN immediately dispatches to "
    "the chosen members.\n3. For a multi-step engineering task needing planning + delegation, write a "
    "concise plan and `@Name` the teammate to execute next.\nNever schedule or delegate to a teammate "
    "marked `[unavailable]`.";

constexpr std::string_view kParticipantNote =
    "\n\nYou are executing as a participant in this turn: reply directly with your own answer (do NOT emit "
    "`<kestun-plan>`). Only `@Name` another teammate if you genuinely need them to act after you.";

constexpr std::string_view kPeerMessaging =
    "\n\nYou also have private peer messaging available (via the `ask_peer` MCP tool or `mirvane ask` CLI "
    "command described in your session briefing): use it when you want to privately message, consult, or "
    "delegate a focused task to another bot/agent and bring the result back.";

}  // namespace

std::string group_prompt_block(const GroupPromptInput& in) {
  // This is the standing lead of the group. `acting_lead` is separate and concerns this turn only,
  // so another member can act as lead without being named Lead Coordinator.
  const bool i_lead = in.lead && *in.lead == in.me.id;
  std::string others;
  for (const auto& p : in.participants) {
    // Compared by id, so another participant with the same name is still listed.
    if (p.id == in.me.id) continue;
    if (!others.empty()) others += ", ";
    others += other_label(p, in);
  }
  if (others.empty()) others = "no other agents";

  std::string out = "<kestun-group>\n";
  out += "This is the group chat \"" + in.group + "\". Participants: the user, you (@" + in.me.name +
         (i_lead ? ", Lead Coordinator" : "") + "), and " + others + ".\n";
  if (std::string_view rules = trim(in.rules); !rules.empty()) {
    out += "Group rules:\n<rules>\n";
    out += rules;
    out += "\n</rules>\n";
  }

  // Holds pointers into `in.earlier`, which stays unchanged for the whole call.
  std::vector<const RoomMessage*> earlier;
  // Failed and blank messages go before the limit is applied, so they do not use up any of the ten
  // places.
  for (const auto& m : in.earlier)
    if (!m.error && !trim(m.text).empty()) earlier.push_back(&m);
  // The size test also keeps the subtraction within the vector. With 14 messages left, the first 4
  // are erased and the newest 10 stay in order.
  if (earlier.size() > kEarlierMessageLimit)
    earlier.erase(earlier.begin(), earlier.end() - static_cast<std::ptrdiff_t>(kEarlierMessageLimit));
  if (!earlier.empty()) {
    out += "You are picking up in a fresh session. Earlier messages for context:\n<earlier>\n";
    for (size_t i = 0; i < earlier.size(); ++i) {
      if (i) out += "\n\n";
      out += transcript_line(*earlier[i], in.me.id, in.participants);
    }
    out += "\n</earlier>\n";
  }

  out += "New messages since your last turn:\n<messages>\n";
  bool first = true;
  for (const auto& m : in.fresh) {
    // The agent already knows what it said, but it is shown its own failed turns.
    if (written_by(m, in.me.id) && !m.error) continue;
    // A flag, not the index, decides on the separator, because the first messages may have been
    // skipped.
    if (!first) out += "\n\n";
    first = false;
    // Unlike the earlier messages, these are not cut to a length, and the agent's own error
    // appears under its name, not as "You".
    out += speaker_label(in.participants, m.author);
    out += ": ";
    out += trim(m.text);
    for (const auto& a : m.attachments) out += "\n[attached: " + a.path + "]";
  }
  out += "\n</messages>\n\n";

  out += kReplyRule;
  // Coordinating needs someone to dispatch to. A lead that is alone in the group falls through to
  // the participant note, which tells it to answer itself; a member that is neither gets the reply
  // rule alone.
  if (in.acting_lead && in.participants.size() >= 2)
    out += kLeadInstructions;
  else if (i_lead)
    out += kParticipantNote;
  if (in.peer_messaging) out += kPeerMessaging;
  if (in.folder)
    out += "\n\nShared working folder: " + *in.folder +
           ". Other agents may work in this folder too — keep edits scoped to your task and state which "
           "files you created or changed.";
  // The exact word matters, since is_pass_reply recognises "[PASS]" as having nothing to say.
  if (!in.addressed)
    out += "\n\nNobody addressed you by name: if you have nothing useful to add, reply with exactly [PASS] "
           "and nothing else.";
  out += "\n</kestun-group>";
  return out;
}

}  // namespace kestun
