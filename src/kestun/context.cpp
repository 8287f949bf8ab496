/*
 * Renders room messages as transcript lines for one reader and sorts replies into passes and
 * questions. transcript_line takes the speaker from speaker_label unless the reader is the author.
 */
#include "kestun/context.h"

#include "kestun/unicode.h"

namespace kestun {

std::string speaker_label(const std::vector<Participant>& participants,
                          const MessageAuthor& author) {
  if (const auto* user = std::get_if<UserAuthor>(&author)) {
    // A missing name and a blank one both end as "User".
    if (user->name) {
      std::string_view name = trim(*user->name);
      if (!name.empty()) return std::string(name);
    }
    return "User";
  }
  if (const auto* agent = std::get_if<AgentAuthor>(&author)) {
    for (const auto& p : participants)
      if (p.id == agent->id) return "@" + p.name;
    return "@(removed agent)";
  }
  return "System";
}

std::string transcript_line(const RoomMessage& message, std::string_view reader_id,
                            const std::vector<Participant>& participants) {
  const auto* agent = std::get_if<AgentAuthor>(&message.author);
  std::string line = agent && agent->id == reader_id
                         ? std::string("You")
                         : speaker_label(participants, message.author);
  line += ": ";
  std::string_view text = trim(message.text);
  // Text exactly at the limit stays whole; the ellipsis comes on top of the limit.
  if (char_count(text) > kTranscriptTextLimit) {
    line += first_chars(text, kTranscriptTextLimit);
    line += "…";
  } else {
    line += text;
  }
  return line;
}

bool is_pass_reply(std::string_view reply) {
  std::string_view t = trim(reply);
  if (t.empty() || eq_ignore_ascii_case(t, "[PASS]")) return true;
  // Each end is stripped on its own, so *[PASS] matches without a closing star.
  auto wrapping = [](char c) { return c == '"' || c == '\'' || c == '*' || c == '_' || c == '`'; };
  while (!t.empty() && wrapping(t.front())) t.remove_prefix(1);
  while (!t.empty() && wrapping(t.back())) t.remove_suffix(1);
  return eq_ignore_ascii_case(t, "[PASS]");
}

bool is_question(std::string_view text) {
  std::string_view t = trim(text);
  // Only the end counts, in ASCII or full-width form: "Why? Fine." is no question.
  return !t.empty() && (t.ends_with("?") || t.ends_with("？"));
}

}  // namespace kestun
