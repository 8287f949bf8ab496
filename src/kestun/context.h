// What the group prompt shows of a conversation: speaker labels, one-line
// renderings of earlier messages, and the tests for a passing reply and a
// question.
#pragma once

#include "kestun/model.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestun {

// Longest message text in a transcript line, in characters.
inline constexpr size_t kTranscriptTextLimit = 2000;

// User: the trimmed name, or "User" when there is none; Agent: "@" and the
// participant's name, "@(removed agent)" when it left; System: "System".
std::string speaker_label(const std::vector<Participant>& participants,
                          const MessageAuthor& author);

// "<label>: <text>" for an earlier message as agent `reader_id` reads it:
// its own messages are labelled "You"; the text is trimmed and, past 2000
// characters, cut to 2000 with "…" appended.
std::string transcript_line(const RoomMessage& message, std::string_view reader_id,
                            const std::vector<Participant>& participants);

// An empty reply, or "[PASS]" in any ASCII letter case, possibly wrapped
// in quotes, "*", "_" or backticks.
bool is_pass_reply(std::string_view reply);

// Ends, trimmed, with "?" or "？".
bool is_question(std::string_view text);

}  // namespace kestun
