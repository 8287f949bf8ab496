/*
 * Turns a user's message into prompt text and takes it back out of a prompt. Writing appends an
 * attachment note and a path list; reading first strips the context blocks at the head, then looks
 * for a note followed by a valid list. Both directions share the note texts and kItem, so a change
 * to either affects what can be read back.
 */
#include "core/model/threads/prompt_context.h"

#include "core/model/threads/tool_describe.h"

namespace mirvane::core {

namespace {

struct Block {
  std::string_view open;
  std::string_view close;
};

// In the order they stand at the head of a prompt.
constexpr Block kBlocks[] = {
    {"<mirvane-devices>", "</mirvane-devices>\n\n"},
    {"<mirvane-tasks>", "</mirvane-tasks>\n\n"},
    {"<mirvane-peers>", "</mirvane-peers>\n\n"},
    {"<mirvane-connectors>", "</mirvane-connectors>\n\n"},
    {"<mirvane-automation>", "</mirvane-automation>\n\n"},
    {"<mirvane-skills>", "</mirvane-skills>\n\n"},
    {"<mirvane-ui>", "</mirvane-ui>\n\n"},
    {"Context handoff:", "</transcript>\n\n"},
};

constexpr std::string_view kNotes[] = {kNoteOneImage, kNoteImages, kNoteOneFile, kNoteFiles};
constexpr std::string_view kItem = "\n- ";

// The path list after a note, or none when it is not a valid list.
std::optional<std::vector<std::filesystem::path>> split_list(std::string_view rest) {
  if (rest.size() < kItem.size() || !rest.starts_with(kItem)) return std::nullopt;
  rest.remove_prefix(kItem.size());
  std::vector<std::filesystem::path> paths;
  while (true) {
    auto at = rest.find(kItem);
    auto entry = rest.substr(0, at);
    // One empty entry refuses the whole list, and the caller then keeps the note as text.
    if (entry.empty()) return std::nullopt;
    paths.emplace_back(std::string(entry));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + kItem.size());
  }
  return paths;
}

}  // namespace

std::string_view attachment_note(const std::vector<std::filesystem::path>& files) {
  // A single file that is not an image makes the whole list count as files.
  bool all_images = true;
  for (const auto& f : files) all_images = all_images && is_image_file(f);
  if (files.size() == 1) return all_images ? kNoteOneImage : kNoteOneFile;
  return all_images ? kNoteImages : kNoteFiles;
}

std::string user_item_prompt_text(const UserMessage& message) {
  std::string out = message.text;
  if (message.images.empty()) return out;
  if (!out.empty()) out += "\n\n";
  out += attachment_note(message.images);
  for (const auto& p : message.images) {
    out += kItem;
    out += p.native();
  }
  return out;
}

UserMessage user_message_from_prompt(std::string_view prompt) {
  std::string_view text = prompt;
  // One pass in table order: a block that stands before an earlier one in the table leaves that
  // one in the text.
  for (const auto& block : kBlocks) {
    if (!text.starts_with(block.open)) continue;
    auto end = text.find(block.close);
    if (end != std::string_view::npos) text.remove_prefix(end + block.close.size());
  }
  // Notes are tried in the order of kNotes, not by their place in the text.
  for (auto note : kNotes) {
    std::string_view user, rest;
    if (text.starts_with(note)) {
      rest = text.substr(note.size());
    } else {
      // The blank line belongs to the marker, so just those two newlines are cut from the user's
      // text.
      std::string marker = "\n\n" + std::string(note);
      auto at = text.find(marker);
      if (at == std::string_view::npos) continue;
      user = text.substr(0, at);
      rest = text.substr(at + marker.size());
    }
    if (auto paths = split_list(rest)) {
      UserMessage m = UserMessage::from_text(std::string(user));
      m.images = std::move(*paths);
      return m;
    }
  }
  return UserMessage::from_text(std::string(text));
}

}  // namespace mirvane::core
