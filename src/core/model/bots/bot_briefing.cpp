/*
 * Assembles the prompt text a bot receives: a framed briefing for a new session, and the prompt
 * for new messages in a private chat. Optional pieces are trimmed first and left out with their
 * headings when nothing remains. Length limits count decoded characters through a shared table of
 * byte offsets, so a cut never lands inside a UTF-8 sequence. Nothing here reads files or keeps
 * state; memories arrive as text and the transcripts folder is only named.
 */
#include "core/model/bots/bot_briefing.h"

#include "base/utf8.h"
#include "core/model/bots/transcript.h"
#include "core/model/white_space.h"
#include "kestun/direct_message.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace {

// Counted in characters, so the kept text can reach 48000 bytes. A bot's memory and a group's
// memory each get the full allowance.
constexpr std::size_t kMemoryChars = 12000;

// Byte offsets at which each character of `s` starts.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size();) {
    out.push_back(i);
    char32_t c;
    const std::size_t n = base::utf8_decode_at(s, i, c);
    // A decoder result of 0 still advances one byte. Without that the loop would never end, and so
    // each undecodable byte counts as one character.
    i += n ? n : 1;
  }
  return out;
}

}  // namespace

std::string memory_excerpt(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  const auto starts = char_starts(t);
  if (starts.size() <= kMemoryChars) return std::string(t);
  // With 12005 characters the cut starts at starts[5], dropping the oldest five, since the end of
  // a memory is what is kept. The ellipsis comes on top of the limit.
  return "\u2026" + std::string(t.substr(starts[starts.size() - kMemoryChars]));
}

std::string bot_briefing(const Bot& bot, std::string_view memory, const std::optional<GroupContext>& group,
                         const std::filesystem::path& transcripts_dir) {
  std::string out = fmt::format("<mirvane-bot>\nYou are \"{}\", a bot the user made in Mirvane.", bot.name);
  if (auto d = trim_white_space(bot.description); !d.empty()) out += fmt::format(" What you are for: {}", d);
  if (auto i = trim_white_space(bot.instructions); !i.empty()) out += fmt::format("\n\nYour instructions:\n{}", i);
  if (auto m = memory_excerpt(memory); !m.empty())
    out += fmt::format("\n\nWhat you remember from earlier conversations:\n<memory>\n{}\n</memory>", m);
  // The wording for a bot outside a group says "all of them" and means the conversations named
  // here, so this sentence must stay directly before it.
  out += "\n\nYou have many conversations with the user, alone and in group chats; each starts fresh. ";
  // The presence of a group context picks the wording, even when its rules and memory are blank.
  // In a group a plain note goes to the group, and the "me" scope is what reaches the bot's own
  // memory.
  if (group) {
    if (auto r = trim_white_space(group->rules); !r.empty())
      out += fmt::format(
          "\n\nThe rules of this group chat, for every bot in it:\n<group-rules>\n{}\n</group-rules>\n\n", r);
    // A memory that could not be read is treated like an empty one. The excerpt is a string of its
    // own, so it outlives the temporary made by value_or.
    if (auto m = memory_excerpt(group->memory.value_or("")); !m.empty())
      out += fmt::format("\n\nWhat this group chat remembers:\n<group-memory>\n{}\n</group-memory>\n\n", m);
    out +=
        "To remember something for this group chat (a decision, an agreement, who does what), end your reply "
        "with <remember>one short note</remember>, one block per note: every bot here is shown it in its "
        "sessions in this group. Something about the user that matters in all your conversations goes in "
        "<remember scope=\"me\">one short note</remember> instead, for you alone. The user does not see the "
        "blocks. Only what will matter later; never secrets.";
  } else {
    out +=
        "To remember something for all of them (the user's preferences, facts about their work, decisions "
        "made), end your reply with <remember>one short note</remember>, one block per note: Mirvane keeps it "
        "and shows it to you in every conversation, and the user does not see the block. Only what will "
        "matter later; never secrets.";
  }
  // The leading space lets this sentence continue the paragraph of either branch above.
  out += fmt::format(
      " Transcripts of your earlier conversations, group chats among them, are in {}: search and read them "
      "when the user refers to past work.",
      transcripts_dir.string());
  out +=
      "\n\nYour replies appear in a chat-bubble messenger UI. When a reply naturally has a few distinct thoughts "
      "or beats, you can place <bubble/> on its own line between them so each part renders as its own separate "
      "chat bubble (usually 1\u20133 bubbles; never split inside a code block or list).";
  out += "\n</mirvane-bot>\n\n";
  return out;
}

std::string context_message_line(const GroupMessage& m) {
  constexpr std::size_t kContextChars = 2000;
  const std::string_view text = trim_white_space(m.text);
  const auto starts = char_starts(text);
  // Labels are from the bot's point of view: a message with `from` set is its own, and anything
  // else, a peer's included, is labelled as the user's.
  std::string line = m.from ? "You: " : "User: ";
  // The offset at index 2000 is where character 2001 starts, so exactly 2000 are kept; the
  // comparison guarantees that this index exists.
  if (starts.size() <= kContextChars) line += text;
  else line += std::string(text.substr(0, starts[kContextChars])) + "\u2026";
  return line;
}

std::string new_topic_prompt(const Bot& bot, const std::vector<GroupMessage>& earlier,
                             const std::vector<GroupMessage>& fresh, bool new_topic,
                             const std::filesystem::path& transcripts_dir) {
  std::string request;
  for (const auto& m : fresh) {
    // Replies already given by a bot are not part of the request, and blank messages are dropped
    // below, so the request can end up empty.
    if (m.from) continue;
    const std::string_view text = trim_white_space(m.text);
    if (text.empty()) continue;
    if (!request.empty()) request += "\n\n";
    if (m.peer_from) request += kestun::direct_message_prompt(m.peer_from->name, bot.name, text, std::nullopt, std::nullopt);
    else request += text;
  }
  // An ongoing topic, or a cloud bot, gets the bare request without context or a transcripts path.
  if (!new_topic || bot.cloud) return request;
  // The pointers refer into `earlier`, which outlives them because they are used only within this
  // call.
  std::vector<const GroupMessage*> said;
  for (const auto& m : earlier)
    if (!m.error && !is_work_only_message(m)) said.push_back(&m);
  constexpr std::size_t kContextMessages = 10;
  // Filtering came first, so errors and work-only messages take none of the ten places. With 14
  // left, the first four go and the order stays oldest to newest.
  if (said.size() > kContextMessages) said.erase(said.begin(), said.end() - kContextMessages);
  if (said.empty()) return request;
  std::string lines;
  for (const auto* m : said) {
    if (!lines.empty()) lines += "\n\n";
    lines += context_message_line(*m);
  }
  return fmt::format(
      "<mirvane-chat>\nA new topic of your private chat. The chat's last messages before it, for "
      "context:\n<messages>\n{}\n</messages>\nEarlier topics are in {}.\n</mirvane-chat>\n\n{}",
      lines, transcripts_dir.string(), request);
}

}  // namespace mirvane::core
