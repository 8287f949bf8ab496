// The context blocks and the attachment note around the user's words in a
// composed prompt, and the reading that takes the user's own message back
// out of a prompt an agent echoes.
#pragma once

#include "core/model/threads/user_message.h"

#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The four attachment notes, in the order the reader tries them.
inline constexpr std::string_view kNoteOneImage =
    "The user attached an image. Open it with your image-viewing or file-reading tool:";
inline constexpr std::string_view kNoteImages =
    "The user attached images. Open them with your image-viewing or file-reading tool:";
inline constexpr std::string_view kNoteOneFile =
    "The user attached a file. Open it with your file-reading tool:";
inline constexpr std::string_view kNoteFiles =
    "The user attached files. Open them with your file-reading tool:";

// The note for a list of attachments (not empty).
std::string_view attachment_note(const std::vector<std::filesystem::path>& files);

// The prompt text of a message: its text, then (after a blank line when the
// text is not empty) the attachment note and one "- <path>" line per file.
std::string user_item_prompt_text(const UserMessage& message);

// The user's message inside a prompt as the agent received it: the known
// context blocks at its head are stripped, the attachment note and its path
// list split off. Never fails; what it does not recognise stays in the text.
UserMessage user_message_from_prompt(std::string_view prompt);

}  // namespace mirvane::core
