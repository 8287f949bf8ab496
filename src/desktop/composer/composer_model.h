// The composer's state, without Qt: the prompt being written and the
// attached files, and what the conversation it serves says about sending
// (the shown thread, the running and queued facts, the agent choice). From
// these it derives, on every change, the chat mode, the placeholder, the
// text area's row range, "empty", "can send" and the form of the action
// button, and it builds the actions a send or a stop carries.
// Single-threaded (the UI thread).
#pragma once

#include "base/codec/value.h"
#include "core/model/threads/feed_records.h"
#include "core/model/threads/user_message.h"
#include "desktop/composer/mentions.h"
#include "desktop/composer/model_picker.h"
#include "desktop/composer/queued_prompts.h"
#include "desktop/hub/signal.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

enum class ChatMode { Normal, BotThread, GroupThread, BotSelected };

// The action button: send (up arrow), queue behind a busy thread, stop the
// running turn, or the disabled up arrow.
enum class ComposerAction { Send, Queue, Stop, Disabled };

// The agents area of a new or plain chat: detection under way, its
// failure, no usable agent (install or enable one), or an agent chosen.
enum class AgentsArea { Detecting, Failed, Install, Enable, Chosen };

struct RowRange {
  int min = 2;
  int max = 12;
  bool operator==(const RowRange&) const = default;
};

// What the composer reads of the conversation it serves.
struct ComposerContext {
  // The shown thread, none for a new chat.
  std::optional<uint64_t> thread;
  // Its `bot` (set), `group` (set) and `member_of` (set).
  bool bot = false;
  bool group = false;
  bool member = false;
  // Its agent, and its title as shown (placeholder titles translated).
  std::string agent;
  std::string title;
  // The name of the thread's bot, when the mirror knows the bot.
  std::optional<std::string> bot_name;
  // No thread is shown and a bot of the Bots section is chosen.
  bool bot_selected = false;
  // The agent of the composer's choice, none when no agent is enabled,
  // and its model and effort (none: the agent's default, automatic).
  std::optional<std::string> choice_agent;
  std::optional<std::string> choice_model;
  std::optional<std::string> choice_effort;
  // What the model picker offers: the enabled agents of the device the
  // conversation runs on (none: this computer), the favourite models.
  std::optional<std::string> device;
  std::vector<PickerAgent> picker_agents;
  std::vector<core::Favorite> favorites;
  // A group chat's member bots with their avatars, in the group's order (the mention
  // targets); bots the mirror does not know are left out.
  std::vector<MentionBot> mention_bots;
  // "{name} · offline" while the shown thread's device is not reached.
  std::optional<std::string> offline_device;
  // The projects a new chat can go to.
  std::vector<std::filesystem::path> projects;
  bool running = false;
  bool busy = false;
  // The thread's queued prompts, oldest first; none without a queue.
  std::optional<std::vector<QueuedRow>> queued;
  // The context tokens of a thread whose prompt cache has expired (an
  // hour since its last reply, 100,000 tokens or more); none otherwise.
  std::optional<uint64_t> stale_tokens;
  // This computer's agents: the area's form and, after a failed
  // detection, its error.
  AgentsArea agents = AgentsArea::Detecting;
  std::string agents_error;
  // The access level shown: the thread's, else the default for new chats.
  core::AccessLevel access = core::AccessLevel::full;
  // The thread's background tasks as its agent last reported them.
  std::vector<zorbel::BackgroundTask> tasks;
  bool operator==(const ComposerContext&) const = default;
};

ChatMode chat_mode_of(const ComposerContext& c);
// "Message {name}" for bot and group chats with a name, else "Ask
// anything, or describe a change to make"; translated.
std::string composer_placeholder(const ComposerContext& c);
// 1..12 rows in bot and group chats, 2..12 otherwise.
RowRange composer_rows(ChatMode mode);
// Not empty; in a bot's own thread of a plain agent, the choice names that
// agent; and an agent is chosen (a chosen bot and group chats need none).
bool composer_can_send(const ComposerContext& c, bool empty);
// Can-send first (queue while busy), then stop while running.
ComposerAction composer_action(bool can_send, bool busy, bool running);

// The agent a message to `thread` (none: a new chat) goes to: a thread's
// own agent; for a bot's own thread of a plain agent that is not
// available here, the first available enabled agent (the default agent
// preferred); for a new chat the default agent when enabled, else the first
// enabled one. None when no agent fits.
std::optional<std::string> composer_choice_agent(const MirrorState& state, std::optional<uint64_t> thread);

// The context of `thread` (or of no thread) as the mirror holds it now;
// `can_steer`: the thread's session takes prompts mid-turn; `now` in Unix
// seconds; `reach`: how the devices are reached now (none: all are).
ComposerContext composer_context_of(const MirrorState& state, std::optional<uint64_t> thread,
                                    std::optional<std::string> choice_agent, bool can_steer = false,
                                    uint64_t now = 0, const std::map<std::string, core::Reach>* reach = nullptr);

// The stale-context warning's text, the tokens in their short form
// ("100k"); translated.
std::string stale_notice_text(uint64_t tokens);

// The message of a send: the text trimmed of white space at both ends and
// the attached files in their order.
core::UserMessage composer_message(std::string_view text, const std::vector<std::filesystem::path>& files);

// {"Enqueue": [thread, message]}, or {"SendToGroup": ...} for a group chat.
base::Result<base::codec::Value> composer_send_action(uint64_t thread, bool group,
                                                      const core::UserMessage& message);
// {"Stop": thread}, or {"StopGroup": thread} for a group chat.
base::codec::Value composer_stop_action(uint64_t thread, bool group);

class ComposerModel {
 public:
  const std::string& text() const { return text_; }
  const std::vector<std::filesystem::path>& attachments() const { return attachments_; }
  const ComposerContext& context() const { return context_; }

  // `set_text` notifies `text_changed` when the text moved; the others
  // notify `changed` when the derived values or the inputs moved.
  void set_text(std::string text);
  void set_context(ComposerContext context);
  // Appended unless an equal path is there already.
  void add_attachment(const std::filesystem::path& path);
  void remove_attachment(size_t index);
  // In place of the attached files: `paths` in order, each once.
  void set_attachments(const std::vector<std::filesystem::path>& paths);

  ChatMode mode() const { return chat_mode_of(context_); }
  // Made at each call: it follows a change of the interface language.
  std::string placeholder() const { return composer_placeholder(context_); }
  RowRange rows() const { return composer_rows(mode()); }
  // No text after trimming Unicode white space, and no attachment.
  bool empty() const;
  bool can_send() const { return composer_can_send(context_, empty()); }
  ComposerAction action() const { return composer_action(can_send(), context_.busy, context_.running); }
  // The stale-context notice shows for the thread: stale, not running, and
  // not dismissed with "Continue here" while this composer lives.
  bool stale_notice() const;
  void dismiss_stale();

  // After a send was accepted: what was sent leaves the composer; text
  // typed since stays.
  void sent(std::string_view text, const std::vector<std::filesystem::path>& files);

  Signal<> changed;
  // The text alone moved: of what the composer shows, only the send
  // action and the height follow it.
  Signal<> text_changed;

 private:
  void update();

  std::string text_;
  std::vector<std::filesystem::path> attachments_;
  ComposerContext context_;
  std::set<uint64_t> stale_dismissed_;
};

}  // namespace mirvane::desktop
