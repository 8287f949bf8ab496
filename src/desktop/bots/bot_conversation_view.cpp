#include "desktop/bots/bot_conversation_view.h"

#include "base/utf8.h"
#include "core/i18n/i18n.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/virtual_list.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_text(std::string_view english) { return qs(core::i18n_translate_owned(english)); }

QLabel* plain_label(const QString& text, QWidget* parent, const char* id = nullptr) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (id) l->setObjectName(id);
  return l;
}

QLabel* muted_label(const QString& text, QWidget* parent) {
  QLabel* l = plain_label(text, parent);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

QWidget* column(QWidget* parent, int gap, QVBoxLayout** out) {
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  *out = l;
  return w;
}

QWidget* bubble(const std::string& markdown, const std::string& id, QWidget* parent, BotConversationView* view) {
  auto* md = new MarkdownText(fix_cjk_bold_labels(markdown).str(), parent);
  md->setObjectName(qs(id));
  QObject::connect(md, &QTextBrowser::anchorClicked, view,
                   [view](const QUrl& url) { Q_EMIT view->link_clicked(url.toString()); });
  return md;
}

}  // namespace

BotConversationView::BotConversationView(KitContext* kit, QWidget* parent) : QWidget(parent), kit_(kit) {
  setObjectName("bot-conversation");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new VirtualList([this](size_t row, QWidget* p) { return make_row(row, p); }, 1200, this);
  list_->setObjectName("group-messages");
  layout->addWidget(list_);
  bottom_ = new QToolButton(this);
  bottom_->setObjectName("bot-scroll-bottom");
  bottom_->setText(QStringLiteral("\u2193"));
  bottom_->setFixedSize(34, 34);
  bottom_->hide();
  connect(bottom_, &QToolButton::clicked, this, [this] { list_->set_following(true); });
  connect(list_, &VirtualList::scrolled, this, [this](size_t, bool following) {
    bottom_->setVisible(!following);
    if (!following) {
      bottom_->move((width() - bottom_->width()) / 2, height() - bottom_->height() - 12);
      bottom_->raise();
    }
  });
}

void BotConversationView::show_conversation(BotConversation c) {
  const bool other = !shown_ || shown_->thread != c.thread;
  std::vector<uint64_t> keys;
  keys.reserve(c.rows.size() + c.live.size());
  for (const auto& r : c.rows) keys.push_back(r.key());
  for (const auto& l : c.live) keys.push_back(l.key());
  shown_ = std::move(c);
  if (other) {
    list_->set_following(true);
    list_->reset(keys);
  } else {
    list_->update_keys(keys);
  }
}

QWidget* BotConversationView::make_row(size_t index, QWidget* parent) {
  if (!shown_) return new QWidget(parent);
  if (index < shown_->rows.size()) return row_widget(shown_->rows[index], parent);
  const size_t live = index - shown_->rows.size();
  if (live < shown_->live.size()) return live_widget(shown_->live[live], parent);
  return new QWidget(parent);
}

QWidget* BotConversationView::avatar(const std::string& text, const std::string& seed, int size, QWidget* parent) {
  if (kit_) return new AvatarWidget(*kit_, text, seed, size, palette().color(QPalette::Window).lightnessF() < 0.5, parent);
  auto* w = new QWidget(parent);
  w->setFixedSize(size, size);
  return w;
}

QWidget* BotConversationView::row_widget(const BotConversationRow& row, QWidget* parent) {
  // The frame: the message column, at most 720 px wide, with the row's
  // margins.
  auto* frame = new QWidget(parent);
  auto* outer = new QHBoxLayout(frame);
  outer->setContentsMargins(24, row.margin_top, 24, row.margin_bottom);
  QVBoxLayout* body = nullptr;
  QWidget* content = column(frame, 6, &body);
  content->setObjectName(qs(row.id));
  content->setMaximumWidth(720);
  outer->addWidget(content);
  using K = BotConversationRow::Kind;
  switch (row.kind) {
    case K::Intro: {
      body->setContentsMargins(0, 48, 0, 24);
      QLabel* title = plain_label(qs(row.text), content, "group-intro-title");
      title->setAlignment(Qt::AlignCenter);
      body->addWidget(title);
      if (!row.sender_name.empty()) body->addWidget(plain_label(qs(row.sender_name), content));
      QLabel* hint = muted_label(tr_text("Every bot here can answer what you write. Mention one with @ to ask it "
                                         "alone; bots can mention each other to hand work on."),
                                 content);
      hint->setAlignment(Qt::AlignCenter);
      body->addWidget(hint);
      break;
    }
    case K::Divider: {
      QLabel* label = muted_label(qs(row.text), content);
      label->setAlignment(Qt::AlignCenter);
      body->addWidget(label);
      break;
    }
    case K::User: {
      body->setAlignment(Qt::AlignRight);
      if (row.origin) body->addWidget(muted_label(qs(*row.origin), content), 0, Qt::AlignRight);
      if (row.task_label) {
        QLabel* task = muted_label(qs(*row.task_label), content);
        task->setObjectName(qs("bot-user-task-" + std::to_string(row.index)));
        body->addWidget(task, 0, Qt::AlignRight);
      }
      for (const auto& image : row.images)
        body->addWidget(muted_label(qs(image.filename().string()), content), 0, Qt::AlignRight);
      if (!base::trim_unicode_space(row.text).empty()) {
        auto* line = new QWidget(content);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addStretch(1);
        const std::string n = std::to_string(row.index);
        auto* copy = new QToolButton(line);
        copy->setObjectName(qs("copy-bot-user-message-" + n));
        copy->setToolTip(tr_text("Copy"));
        copy->setText(tr_text("Copy"));
        const QString text = qs(row.text);
        connect(copy, &QToolButton::clicked, this, [text] { QApplication::clipboard()->setText(text); });
        h->addWidget(copy);
        auto* again = new QToolButton(line);
        again->setObjectName(qs("resend-bot-user-message-" + n));
        again->setToolTip(tr_text("Resend"));
        again->setText(tr_text("Resend"));
        connect(again, &QToolButton::clicked, this, [this, text] { Q_EMIT resend(text); });
        h->addWidget(again);
        QLabel* bubble_text = plain_label(text, line);
        bubble_text->setObjectName(qs("bot-user-text-" + n));
        bubble_text->setMargin(9);
        bubble_text->setAutoFillBackground(true);
        h->addWidget(bubble_text);
        body->addWidget(line);
      }
      break;
    }
    case K::Peer: {
      body->addWidget(muted_label(qs(row.sender_name), content));
      body->addWidget(plain_label(qs(row.text), content));
      if (row.reply) body->addWidget(bubble(*row.reply, "peer-reply-" + std::to_string(row.index), content, this));
      break;
    }
    case K::Bot: {
      if (row.header) {
        auto* head = new QWidget(content);
        auto* h = new QHBoxLayout(head);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        if (row.sender) {
          h->addWidget(avatar(row.sender->avatar, row.sender->id, 20, head));
          h->addWidget(muted_label(qs(row.sender->name), head));
        } else {
          h->addWidget(avatar("\u2754", "removed", 20, head));
          h->addWidget(muted_label(tr_text("Removed bot"), head));
        }
        h->addStretch(1);
        body->addWidget(head);
      }
      for (std::size_t k = 0; k < row.exchanges.size(); ++k) {
        const core::PeerExchange& e = row.exchanges[k];
        auto* card = muted_label(qs(e.from_name + " \u2192 " + e.to_name + ": " + e.query), content);
        card->setObjectName(qs("peer-card-msg-" + std::to_string(row.index) + "-" + std::to_string(k) + "-" + e.id));
        body->addWidget(card);
      }
      for (std::size_t k = 0; k < row.bubbles.size(); ++k) {
        QWidget* b = bubble(row.bubbles[k], "bot-bubble-" + std::to_string(row.index) + "-" + std::to_string(k),
                            content, this);
        if (row.error) b->setForegroundRole(QPalette::BrightText);
        body->addWidget(b);
      }
      for (const auto& image : row.images) body->addWidget(muted_label(qs(image.filename().string()), content));
      if (!row.time_label.empty()) body->addWidget(muted_label(qs(row.time_label), content));
      break;
    }
  }
  return frame;
}

QWidget* BotConversationView::live_widget(const LiveBlock& block, QWidget* parent) {
  auto* frame = new QWidget(parent);
  auto* outer = new QHBoxLayout(frame);
  outer->setContentsMargins(24, 14, 24, 0);
  QVBoxLayout* body = nullptr;
  QWidget* content = column(frame, 8, &body);
  content->setObjectName(qs(block.id));
  content->setMaximumWidth(720);
  outer->addWidget(content);
  const bool group = shown_ && shown_->is_group;
  if (group) body->addWidget(muted_label(qs(block.bot.name), content));
  for (std::size_t k = 0; k < block.exchanges.size(); ++k) {
    const core::PeerExchange& e = block.exchanges[k];
    auto* card = muted_label(qs(e.from_name + " \u2192 " + e.to_name + ": " + e.query), content);
    card->setObjectName(qs("peer-card-live-" + block.bot.id + "-" + std::to_string(k) + "-" + e.id));
    body->addWidget(card);
  }
  for (std::size_t k = 0; k < block.bubbles.size(); ++k)
    body->addWidget(bubble(block.bubbles[k], "live-bubble-" + block.bot.id + "-" + std::to_string(k), content, this));
  auto* status = new QWidget(content);
  auto* h = new QHBoxLayout(status);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(8);
  if (!group) {
    QWidget* a = avatar(block.bot.avatar, block.bot.id, 24, status);
    a->setObjectName(qs("working-avatar-" + block.bot.id));
    h->addWidget(a);
  }
  QLabel* text = muted_label(qs(block.status), status);
  text->setObjectName(qs("typing-" + block.bot.id));
  h->addWidget(text);
  h->addStretch(1);
  body->addWidget(status);
  return frame;
}

}  // namespace mirvane::desktop
