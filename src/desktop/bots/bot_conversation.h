// A bot or group conversation as rows: the empty group's introduction, the
// dividers, the user's messages, the bots' answers as chat bubbles, the
// private messages bots sent, and one live block per working bot with its
// reply so far and its status line. Plain data worked out from the mirrored
// hub state on every change; the view keeps the widgets of rows whose key
// did not change.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/threads/group_message.h"
#include "core/model/threads/chat_item.h"
#include "core/model/threads/peer_exchange.h"
#include "desktop/bots/reply_files.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The bubbles of one bot turn: the texts streamed between two tool calls
// form one group; each group's pieces, the pass marker and control tags
// dropped.
std::vector<std::string> turn_reply_pieces(const std::vector<core::ChatItem>& items);

// Whether a reply's bubble shows at all: not when it is blank, the pass
// marker of a group bot, or a bare HTML comment. The file references of a
// bubble are worked out apart from this.
bool reply_bubble_shows(std::string_view bubble);

// "New topic", "New topic · {time}", a scheduled task's time, or none.
std::optional<std::string> message_divider_label(bool new_topic, bool task_message, int64_t at, int64_t now);

struct BotConversationRow {
  enum class Kind : uint8_t { Intro, Divider, User, Bot, Peer };
  explicit BotConversationRow(Kind k) : kind(k) {}

  Kind kind;
  // The element id: "bot-user-message-3", "group-message-3",
  // "peer-message-3", "divider-3", "group-intro".
  std::string id;
  // The message's index in the chat.
  std::size_t index = 0;
  int margin_top = 0;
  int margin_bottom = 0;
  // A divider's label; a user's or peer's text.
  std::string text;
  std::vector<std::filesystem::path> images;
  // A user row: "You · Telegram", "Scheduled task · {title}".
  std::optional<std::string> origin;
  std::optional<std::string> task_label;
  // A bot row: the sender (none for a removed bot) and whether its header
  // shows; a peer row's sender name.
  std::optional<core::Bot> sender;
  std::string sender_name;
  bool header = false;
  std::vector<std::string> bubbles;
  // A bot row's files: the images and documents its turn showed or wrote
  // (the bubbles' own references are added by `scan_reply_files`), and
  // the seconds its turn may have written them in.
  std::vector<std::filesystem::path> documents;
  // For a conversation on another device, per image the local copy its
  // card is drawn from, empty until the copy and its picture are there.
  std::vector<std::filesystem::path> image_files;
  ReplyWindow files_window;
  bool scan_files = false;
  std::string copy_text;
  bool error = false;
  std::string time_label;
  std::vector<core::PeerExchange> exchanges;
  // A peer card's reply shown inside it, whether that reply failed, and
  // the name of the bot that answers it.
  std::optional<std::string> reply;
  bool reply_failed = false;
  std::string replier;
  // A peer row's sender and its own chat with the user.
  std::optional<core::PeerSender> peer;
  std::optional<uint64_t> sender_chat;

  // Changes whenever anything the row shows changes.
  uint64_t key() const;
};

struct LiveBlock {
  core::Bot bot;
  // "group-active-" + bot id.
  std::string id;
  std::vector<std::string> bubbles;
  std::vector<std::filesystem::path> images;
  std::vector<std::filesystem::path> documents;
  std::vector<std::filesystem::path> image_files;
  ReplyWindow files_window;
  std::string status;
  std::vector<core::PeerExchange> exchanges;
  uint64_t key() const;
};

struct BotConversation {
  uint64_t thread = 0;
  bool is_group = false;
  std::vector<core::Bot> chat_bots;
  std::vector<std::string> busy_bots;
  std::optional<std::string> remote_device;
  // The folder relative links of its replies resolve against.
  std::optional<std::filesystem::path> work_folder;
  std::string title;
  std::vector<BotConversationRow> rows;
  std::vector<LiveBlock> live;
  std::size_t message_count = 0;
  uint64_t live_signature = 0;
};

// Runs a bot row's (or live block's) bubbles through `filter_reply_bubble`
// against `facts`: bubbles rewritten or dropped, file cards added. A reply
// that needs a fact not known yet keeps its bubbles as they are, adds the
// paths it needs to `missing` and returns false.
struct ReplyFilesScan {
  const FileFactLookup* facts = nullptr;
  std::filesystem::path app_home;
  std::optional<std::filesystem::path> home;
  std::vector<std::filesystem::path>* missing = nullptr;
  // A conversation on another device: the times of its files there.
  const std::function<std::vector<std::optional<uint64_t>>(const std::vector<std::string>&)>* device_times = nullptr;
};
bool scan_row_files(const BotConversation& conversation, const ReplyFilesScan& scan, BotConversationRow& row);
bool scan_live_files(const BotConversation& conversation, const ReplyFilesScan& scan, LiveBlock& block);

// A bot's folder on a device: none while it is being found or when it
// could not be (the panel's bot-folder cache, which starts the lookup).
using BotFolderLookup =
    std::function<std::optional<std::filesystem::path>(const std::string& device, const std::string& bot)>;

// The folder a chat's replies resolve against: on this computer the
// chat's own work folder; on another device the folder the chat names,
// else for a chat without a project its bot's folder there (`bot_folder`),
// else its project.
std::optional<std::filesystem::path> chat_work_folder(const core::Thread& thread, const BotFolderLookup& bot_folder);

// None for a thread the state lacks or one without chat state. `now` is
// the clock (Unix seconds) the time labels are worked out against.
std::optional<BotConversation> bot_conversation(const MirrorState& state, uint64_t thread, int64_t now,
                                                const BotFolderLookup& bot_folder = {});

// The message rows that are grouped: 8 px apart, else 18.
inline constexpr int kGroupedGap = 8;
inline constexpr int kRowGap = 18;

}  // namespace mirvane::desktop
