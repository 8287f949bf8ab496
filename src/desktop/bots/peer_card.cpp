/*
 * Builds the card that shows a private message between bots and its answer. outgoing_peer_card and
 * incoming_peer_card each reduce their own record to a PeerCardLook, with set_answer choosing
 * between failed, replied and waiting. peer_card_widget then draws either kind from that look
 * alone. The card keeps no open or closed state: it is built collapsed or expanded, and a click on
 * the header just reports the toggle key to the caller.
 */
#include "desktop/bots/peer_card.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/click_frame.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/style/window_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// Shown when the other side has no avatar.
constexpr const char* kRobotFace = "\xF0\x9F\xA4\x96";

std::string tr(std::string_view english) { return core::i18n_translate_owned(english); }
std::string tr_name(std::string_view english, const std::string& name) {
  return core::i18n_translate_fmt(english, {{"name", name}});
}

// An error wins over a reply, and having neither means waiting. Presence is what counts, so an
// empty reply still shows as replied.
void set_answer(PeerCardLook& look, const std::string& name, const std::optional<std::string>& error,
                const std::optional<std::string>& reply) {
  if (error) {
    look.answer = PeerCardLook::Answer::Failed;
    look.answer_line = core::i18n_translate_fmt("\u21b3 {name} failed: {error}", {{"name", name}, {"error", *error}});
  } else if (reply) {
    look.answer = PeerCardLook::Answer::Replied;
    look.answer_line = tr_name("\u21b3 {name} replied", name);
    look.reply = *reply;
  } else {
    look.answer = PeerCardLook::Answer::Waiting;
    look.answer_line = tr_name("\u21b3 Waiting for {name}\u2026", name);
  }
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

QLabel* text_label(const std::string& text, QWidget* parent, bool small, bool muted) {
  auto* l = new QLabel(qs(text), parent);
  // QLabel would otherwise guess the format and could render a message containing tags as rich
  // text.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  if (small) {
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.75);
    l->setFont(f);
  }
  if (muted) l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

QLabel* selectable(const std::string& text, const std::string& id, QWidget* parent) {
  QLabel* l = text_label(text, parent, false, false);
  l->setObjectName(qs(id));
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

// "r, g, b, a" of a palette role at `percent` of its opacity.
QString rgba(const QWidget* w, QPalette::ColorRole role, int percent) {
  const QColor c = w->palette().color(role);
  // The percentage scales the role's own alpha: an opaque colour at 55 gives 0.55, a
  // half-transparent one 0.275.
  return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF() * percent / 100.0);
}

// The theme's danger colour, else the palette's warning text.
QColor danger(const QWidget* w) {
  if (const BuiltTheme* theme = theme_of(w)) return theme_color(*theme, ThemeSlot::Danger);
  return w->palette().color(QPalette::BrightText);
}

}  // namespace

PeerCardLook outgoing_peer_card(const core::PeerExchange& e, const std::string& row_key, size_t index) {
  // Row key, position and exchange id together keep object names apart when several exchanges
  // share a row.
  const std::string tail = row_key + "-" + std::to_string(index) + "-" + e.id;
  PeerCardLook look;
  look.card_id = "peer-card-" + tail;
  look.toggle_id = "peer-toggle-" + tail;
  look.jump_id = "peer-jump-" + tail;
  look.query_id = "peer-query-" + tail;
  look.reply_id = "peer-reply-" + tail;
  // The exchange id alone, without row or position, so the key stays the same if the exchange
  // moves to another row.
  look.toggle_key = e.id;
  look.header = tr_name("Sent private message to {name}", e.to_name);
  look.line_label = tr("To");
  look.avatar = e.to_avatar.value_or(kRobotFace);
  // The seed falls back to the name when the bot's id is not known.
  look.avatar_seed = e.to_bot_id.value_or(e.to_name);
  look.name = e.to_name;
  look.jump_thread = e.target_chat_id;
  look.query = e.query;
  // The reply is shown as it came: no tags stripped, no bubbles split.
  set_answer(look, e.to_name, e.error, e.reply);
  return look;
}

PeerCardLook incoming_peer_card(const BotConversationRow& row, uint64_t thread) {
  const std::string tail = std::to_string(thread) + "-" + std::to_string(row.index);
  PeerCardLook look;
  look.card_id = "peer-in-card-" + tail;
  look.toggle_id = "peer-in-toggle-" + tail;
  look.jump_id = "peer-in-jump-" + tail;
  look.query_id = "peer-in-query-" + tail;
  look.reply_id = "peer-in-reply-" + tail;
  // Built from thread and row index, as in "incoming-5-2" for row 2 of thread 5, so it follows the
  // row's position.
  look.toggle_key = "incoming-" + tail;
  // Without a peer record just the row's sender name is known, which leads to the robot face and
  // to the name as seed below.
  const core::PeerSender sender = row.peer.value_or(core::PeerSender{row.sender_name, std::nullopt, std::nullopt});
  look.header = tr_name("Private message from {name}", sender.name);
  look.line_label = tr("From");
  const std::string avatar = sender.avatar.value_or("");
  // An empty avatar string is treated like a missing one.
  look.avatar = avatar.empty() ? kRobotFace : avatar;
  look.avatar_seed = sender.bot_id.value_or(sender.name);
  look.name = sender.name;
  look.jump_thread = row.sender_chat;
  look.query = row.text;
  std::optional<std::string> error;
  std::optional<std::string> reply = row.reply;
  // A failure arrives in the reply field with a flag beside it, so its text is moved over to the
  // error. The flag without any reply text leaves the card waiting.
  if (reply && row.reply_failed) {
    error = reply;
    reply.reset();
  }
  // The answer line names the bot that replies here, not the sender shown in the header.
  set_answer(look, row.replier, error, reply);
  return look;
}

// Every widget made here has a parent within the card, so deleting the card or its parent frees
// them all. Colours are read from the palette while building and written into style sheets as
// fixed values, so a card built earlier keeps its old ones after a palette change.
QWidget* peer_card_widget(const PeerCardLook& look, bool collapsed, KitContext* kit, const PeerCardActions& actions,
                          int width, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(qs(look.card_id));
  // Leaves part of the row free: a width of 500 allows 420.
  card->setMaximumWidth(width * 84 / 100);
  card->setMinimumWidth(0);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The selector names this one frame. A bare QFrame rule would also put the border on the labels
  // inside, because QLabel is a QFrame.
  card->setStyleSheet(QString("QFrame#%1 { border: 1px solid %2; border-radius: 14px; background: %3; }")
                          .arg(qs(look.card_id), rgba(card, QPalette::Mid, 100), rgba(card, QPalette::Button, 55)));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(10, 10, 10, 10);
  col->setSpacing(8);

  const std::string key = look.toggle_key;
  auto* header = new ClickFrame(
      [toggle = actions.toggle, key] {
        if (toggle) toggle(key);
      },
      card);
  header->setObjectName(qs(look.toggle_id));
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  const QColor muted = card->palette().color(QPalette::PlaceholderText);
  const qreal dpr = card->devicePixelRatioF();
  auto icon = [&](std::string_view name, QWidget* in) {
    auto* l = new QLabel(in);
    // Without a kit the label stays blank but keeps its 12 by 12 size, so the header's layout does
    // not shift.
    if (kit) l->setPixmap(kit_icon_pixmap(kit->renders, name, muted, 12, dpr));
    l->setFixedSize(12, 12);
    return l;
  };
  h->addWidget(icon("lock", header));
  h->addWidget(text_label(look.header, header, true, true), 1);
  h->addWidget(icon(collapsed ? "chevron-right" : "chevron-down", header));
  col->addWidget(header);
  // A collapsed card ends here, so the query, reply and jump widgets do not exist and cannot be
  // found by name.
  if (collapsed) return card;

  auto* detail = new QFrame(card);
  detail->setObjectName(qs(look.card_id + "-detail"));
  detail->setStyleSheet(QString("QFrame#%1 { border: 1px solid %2; border-radius: 10px; background: %3; }")
                            .arg(detail->objectName(), rgba(card, QPalette::Mid, 70), rgba(card, QPalette::Base, 100)));
  auto* d = new QVBoxLayout(detail);
  d->setContentsMargins(10, 10, 10, 10);
  d->setSpacing(8);

  // Stays empty unless there is both a thread to open and a handler to open it.
  std::function<void()> jump;
  if (look.jump_thread && actions.open_thread)
    jump = [open = actions.open_thread, thread = *look.jump_thread] { open(thread); };
  auto* line = new ClickFrame(std::move(jump), detail);
  line->setObjectName(qs(look.jump_id));
  auto* l = new QHBoxLayout(line);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  l->addWidget(text_label(look.line_label, line, true, true));
  if (kit) {
    // Judges dark mode by the window colour: a lightness under one half counts as dark.
    const bool dark = card->palette().color(QPalette::Window).lightnessF() < 0.5;
    l->addWidget(new AvatarWidget(*kit, look.avatar, look.avatar_seed, 18, dark, line));
  }
  QLabel* name = text_label(look.name, line, true, false);
  QFont bold = name->font();
  bold.setWeight(QFont::Medium);
  name->setFont(bold);
  l->addWidget(name);
  l->addStretch(1);
  d->addWidget(line);

  d->addWidget(selectable(look.query, look.query_id, detail));

  auto* answer = new QFrame(detail);
  answer->setObjectName(qs(look.card_id + "-answer"));
  // The waiting shade is the default; a reply gets a slightly stronger one and a failure a faint
  // tint of the danger colour.
  QString background = rgba(card, QPalette::Button, 35);
  if (look.answer == PeerCardLook::Answer::Failed) {
    QColor c = danger(card);
    background = QString("rgba(%1, %2, %3, 0.08)").arg(c.red()).arg(c.green()).arg(c.blue());
  } else if (look.answer == PeerCardLook::Answer::Replied) {
    background = rgba(card, QPalette::Button, 45);
  }
  answer->setStyleSheet(QString("QFrame#%1 { border-radius: 10px; background: %2; }").arg(answer->objectName(), background));
  auto* a = new QVBoxLayout(answer);
  a->setContentsMargins(10, 8, 10, 8);
  a->setSpacing(4);
  // A failed line must not be muted: muting switches the label to the placeholder role, and the
  // danger colour set on WindowText below would then not show.
  QLabel* state = text_label(look.answer_line, answer, true, look.answer != PeerCardLook::Answer::Failed);
  state->setObjectName(qs(look.card_id + "-state"));
  if (look.answer == PeerCardLook::Answer::Failed) {
    QPalette p = state->palette();
    p.setColor(QPalette::WindowText, danger(card));
    state->setPalette(p);
  }
  a->addWidget(state);
  // A failure's text is already part of the state line, and a waiting card has no text yet, so
  // just a reply adds a body.
  if (look.answer == PeerCardLook::Answer::Replied) a->addWidget(selectable(look.reply, look.reply_id, answer));
  d->addWidget(answer);
  col->addWidget(detail);
  return card;
}

}  // namespace mirvane::desktop
