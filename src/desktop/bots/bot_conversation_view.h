// The chat area of a bot or group conversation: its rows in the kit's
// virtual list (only rows whose key changed are made again), the live
// blocks of working bots under them, and the "bot-scroll-bottom" button
// while the list does not follow its end. Everything shown is data and is
// drawn as plain text, except the bubbles' Markdown.
#pragma once

#include "desktop/bots/bot_conversation.h"
#include "desktop/kit/kit_context.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QToolButton;

namespace mirvane::desktop {

class VirtualList;

class BotConversationView : public QWidget {
  Q_OBJECT

 public:
  // `kit` draws avatars (none: discs only).
  explicit BotConversationView(KitContext* kit, QWidget* parent = nullptr);

  // Shows the conversation; opening another one lands at its end.
  void show_conversation(BotConversation conversation);
  const std::optional<BotConversation>& shown() const { return shown_; }
  VirtualList* list() const { return list_; }

 Q_SIGNALS:
  // A user message's text for the composer (Resend).
  void resend(QString text);
  // A link in a bubble was clicked.
  void link_clicked(QString link);

 private:
  QWidget* make_row(size_t index, QWidget* parent);
  QWidget* row_widget(const BotConversationRow& row, QWidget* parent);
  QWidget* live_widget(const LiveBlock& block, QWidget* parent);
  QWidget* avatar(const std::string& avatar, const std::string& seed, int size, QWidget* parent);

  KitContext* kit_;
  VirtualList* list_ = nullptr;
  QToolButton* bottom_ = nullptr;
  std::optional<BotConversation> shown_;
};

}  // namespace mirvane::desktop
