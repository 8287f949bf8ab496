// The chat area of a bot or group conversation: its rows in the kit's
// virtual list (only rows whose key changed are made again), the live
// blocks of working bots under them, and the "bot-scroll-bottom" button
// while the list does not follow its end. Everything shown is data and is
// drawn as plain text, except the bubbles' Markdown, whose links open only
// as web pages or files (bot_links.h).
#pragma once

#include "desktop/bots/bot_conversation.h"
#include "desktop/bots/peer_card.h"
#include "desktop/bots/reply_fact_cache.h"
#include "desktop/conversation/row_build.h"
#include "desktop/conversation/transcript_lookups.h"
#include "desktop/kit/code_block_state.h"
#include "desktop/kit/kit_context.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <utility>

class QToolButton;

namespace mirvane::desktop {

class VirtualList;

class BotConversationView : public QWidget {
  Q_OBJECT

 public:
  // `kit` draws avatars (none: discs only).
  explicit BotConversationView(KitContext* kit, QWidget* parent = nullptr);

  // Shows the conversation; opening another one lands at its end. The
  // files its replies name are looked up on the blocking pool: a reply
  // shows at once as written and gains its cards when they return.
  void show_conversation(BotConversation conversation);
  // A fact of the files the replies name has arrived.
  void store_facts(std::vector<std::pair<std::filesystem::path, FileFact>> facts);
  const std::optional<BotConversation>& shown() const { return shown_; }
  // How the files of another device are looked at: their times there and
  // local copies of its images, from the owner's caches (each answers at
  // once); the owner shows the conversation again when a result arrives.
  void set_lookups(TranscriptLookups lookups) { lookups_ = std::move(lookups); }
  VirtualList* list() const { return list_; }

  // The key of a bubble (message index × 64 + its place in the reply), of
  // its copy mark (+ 100000).
  static uint64_t bubble_key(size_t message, size_t bubble) { return message * 64 + bubble; }
  static constexpr uint64_t kCopyKey = 100000;
  // The copied mark of a webhook bot's auto-reply prompt button (+ 200000),
  // which clears itself after 2 seconds.
  static constexpr uint64_t kPromptKey = 200000;
  // Flips a card between collapsed and expanded; the state lasts with the
  // view and follows the card's key, wherever the card shows.
  void toggle_card(const std::string& key);
  bool card_collapsed(const std::string& key) const { return toggled_cards_.count(key) > 0; }
  // Copies `text` and moves the one copied mark of the view to `key`.
  void copy_text(const std::string& text, uint64_t key);
  // The copied mark: the thread and the key, none before a copy.
  const std::optional<std::pair<uint64_t, uint64_t>>& copied() const { return copied_; }
  // A click on a bubble's link.
  void open_link(const QString& link);
  // Opens a web page in the system's browser.
  std::function<void(const QUrl&)> open_external;

 Q_SIGNALS:
  // A user message's text for the composer (Resend).
  void resend(QString text);
  // A bubble's link to a file (checked to be a file or a folder) or to a
  // page for the window's own browser; `device` is empty for this computer.
  void open_file(QString path, QString device);
  void open_in_browser(QString url, QString device);
  // A peer card's other side was clicked: that bot's own chat.
  void open_thread(quint64 thread);
  // An error row's "Configure Cloud Agent" ("Configure Zari Bot" for a
  // webhook bot), for the conversation's device (empty: this computer).
  void configure_cloud(bool zari, QString device);
  // The webhook-bot notice's "Configure Zari Bot" goes through
  // `configure_cloud` too, with `zari` set.
  // An error row's "Switch agent and model": the bot dialog of `bot` in a
  // group chat, the chat's own model picker without one.
  void switch_model(QString bot);

 private:
  QWidget* make_row(size_t index, QWidget* parent);
  QWidget* row_widget(const BotConversationRow& row, QWidget* parent);
  QWidget* live_widget(const LiveBlock& block, QWidget* parent);
  QWidget* avatar(const std::string& avatar, const std::string& seed, int size, QWidget* parent);
  QWidget* bubble_row(const BotConversationRow& row, size_t j, QWidget* parent);
  // A reply's Markdown with its code blocks, named `id`.
  QWidget* bubble(const std::string& markdown, const std::string& id, QWidget* parent);
  // What the shared row builders draw with: this view, the kit's icons,
  // the conversation's device and work folder; files open through
  // `open_path`.
  RowBuild row_build();
  // The shared error row in its bot-chat box.
  QWidget* error_box(const BotConversationRow& row, size_t j, QWidget* parent);
  QWidget* zari_notice(const BotConversationRow& row, size_t j, QWidget* parent);
  // The provider of the reply's cloud agent: its sender's, in a private
  // chat the chat's own bot's when the sender is unknown.
  std::optional<std::string> reply_provider(const BotConversationRow& row) const;
  QWidget* exchanges(const std::vector<core::PeerExchange>& list, const std::string& row_key, QWidget* parent);
  // The row keys of the list: the rows' own, with the cards' collapsed
  // state and the copied mark of what each row shows.
  std::vector<uint64_t> list_keys() const;
  PeerCardActions card_actions();
  // The shown conversation from the one given, its replies scanned with
  // the facts at hand; missing and stale ones are looked up.
  void rescan();
  // The image cards ("{image_id}-{index}-{k}") and the file cards
  // ("{file_id}-{index}-{k}") of a reply: the shared image and document
  // rows as buttons.
  // `image_files`: per image, the local file it is drawn from when that
  // is not the image itself.
  QWidget* file_cards(const std::vector<std::filesystem::path>& images,
                      const std::vector<std::filesystem::path>& image_files,
                      const std::vector<std::filesystem::path>& documents, const char* image_id, const char* file_id,
                      size_t index, QWidget* parent);
  void open_path(const std::filesystem::path& path);

  KitContext* kit_;
  VirtualList* list_ = nullptr;
  QToolButton* bottom_ = nullptr;
  std::optional<BotConversation> source_;
  std::optional<BotConversation> shown_;
  ReplyFactCache facts_;
  // Rows already scanned, by row key, while no stored fact changed: a long
  // chat's replies are not parsed again at every change.
  uint64_t facts_revision_ = 0;
  std::unordered_map<uint64_t, std::pair<uint64_t, BotConversationRow>> scanned_;
  std::set<std::filesystem::path> looking_up_;
  TranscriptLookups lookups_;
  uint64_t lookups_revision_ = 0;
  std::set<std::string> toggled_cards_;
  std::optional<std::pair<uint64_t, uint64_t>> copied_;
  // The code blocks' icons when the view has no kit, and their copied
  // states, kept across rebuilds.
  SvgRenderCache renders_;
  CodeBlockStates code_states_;
};

}  // namespace mirvane::desktop
